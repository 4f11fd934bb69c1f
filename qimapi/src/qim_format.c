/* Display texts of a song's key, tempo and melody level with the user's shift. */
#include "qim_lines.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* 0-11 minor, 12-23 major, each rising by one semitone from A minor and C major. */
static const char *const key_names[24] = {
    "Am", "Bbm", "Bm", "Cm", "C#m", "Dm", "D#m", "Em", "Fm", "F#m", "Gm", "G#m",
    "C",  "Db",  "D",  "Eb", "E",   "F",  "F#",  "G",  "Ab", "A",   "Bb", "B",
};

#define MELODY_NAMES_LENGTH 4
static const char *const MELODY_NAMES[MELODY_NAMES_LENGTH] = {"Mute", "Low", "Normal", "Loud"};

#define MEDIA_TYPE_LIVE 1

static const char *key_name(int index)
{
    return index >= 0 && index < 24 ? key_names[index] : NULL;
}

static const char *voice_prefix(int voice)
{
    switch (voice) {
    case 1: return "m";
    case 2: return "f";
    case 3: return "d";
    default: return NULL;
    }
}

/* Formats into a new malloc'ed text stored through *res. */
static int text_printf(char **res, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

static int text_printf(char **res, const char *fmt, ...)
{
    char buf[64];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0 || (size_t)n >= sizeof buf)
        return -1;
    char *text = malloc((size_t)n + 1);
    if (!text)
        return QIM_API_ERROR_NO_MEMORY;
    memcpy(text, buf, (size_t)n + 1);
    *res = text;
    return 0;
}

int qim_api_key_text(int voice, int key, int shift, char **res)
{
    QIM_REQUIRE(res);
    const char *letter = voice_prefix(voice);
    if (!letter || key < 0 || key > 23)
        return -1;
    int base = key < 12 ? 0 : 12;
    /* the shifted key stays in the song's mode; any shift wraps around the octave */
    long long s = (long long)key + shift;
    int index = (int)(((s % 12) + 12) % 12) + base;
    const char *name = key_name(index);
    if (shift == 0)
        return text_printf(res, "%s%s", letter, name);
    return text_printf(res, "%s%s (%+d)", letter, name, shift);
}

int qim_api_tempo_text(int tempo, int step, char **res)
{
    QIM_REQUIRE(res);
    if (step == 0)
        return text_printf(res, "%d", tempo);
    if (step > INT32_MAX / 4 || step < INT32_MIN / 4)
        return -1;
    int percent = step * 4;
    /* tempo * percent / 100 + tempo rounded half away from zero, in exact integer arithmetic */
    long long hundredths = (long long)tempo * percent + 100LL * tempo;
    long long value = hundredths / 100, rest = hundredths % 100;
    if (rest >= 50)
        value++;
    else if (rest <= -50)
        value--;
    if (value < INT32_MIN || value > INT32_MAX)
        return -1;
    return text_printf(res, "%d (%+d%%)", (int)value, percent);
}

int qim_api_melody_text(int type, int melody, char **res)
{
    QIM_REQUIRE(res);
    if (melody < 0 || melody >= MELODY_NAMES_LENGTH)
        return -1;
    if (type & MEDIA_TYPE_LIVE)
        return text_printf(res, "%s", "N/A");
    return text_printf(res, "%s", MELODY_NAMES[melody]);
}
