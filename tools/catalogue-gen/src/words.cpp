/*
 * Defines the word lists as namespace-scope vectors of UTF-8 string literals, all lower case, so
 * each const char* stays valid for the whole run. In russian and english a word's position is its
 * Zipf rank, read by ZipfTable with rank 0 the most frequent. Inserting, removing or reordering an
 * entry therefore shifts every later rank and changes what a given seed generates. The name lists
 * hold bare words. EnglishName entries pair each Latin word with one or two fixed Cyrillic
 * spellings, because transliterate only goes from Cyrillic to Latin.
 */
#include "words.h"

namespace catalogue_gen::words {

// A few Ukrainian words (і, ї, є) stand among the Russian ones: the machine's catalogue mixes
// them, and the index folds their capitals.
const std::vector<const char*> russian = {
    "я", "ты", "и", "в", "не", "на", "мы", "с", "мне", "что",
    "как", "а", "всё", "это", "так", "но", "где", "любовь", "ночь", "меня",
    "тебя", "день", "сердце", "только", "когда", "нет", "мой", "твой", "быть", "жизнь",
    "знаю", "снова", "там", "здесь", "время", "солнце", "небо", "лето", "зима", "весна",
    "осень", "дождь", "ветер", "море", "город", "дорога", "песня", "звезда", "мечта", "душа",
    "глаза", "руки", "слова", "свет", "огонь", "вода", "земля", "дом", "окно", "берег",
    "река", "поле", "лес", "птица", "облака", "луна", "утро", "вечер", "тишина", "голос",
    "сон", "путь", "рассвет", "закат", "ещё", "её", "моё", "твоё", "один", "два",
    "три", "сто", "тысяча", "белый", "чёрный", "красный", "синий", "зелёный", "золотой", "новый",
    "старый", "молодой", "далёкий", "близкий", "последний", "первый", "вечный", "тёплый", "холодный", "нежный",
    "грустный", "весёлый", "тихий", "большой", "маленький", "родной", "любимый", "милый", "дорогой", "навсегда",
    "никогда", "всегда", "опять", "уже", "теперь", "завтра", "вчера", "сегодня", "люблю", "помню",
    "жду", "верю", "лечу", "иду", "пою", "танцую", "плачу", "забудь", "вернись", "останься",
    "скажи", "позвони", "обними", "прости", "подожди", "молчи", "живи", "гори", "свети", "танцы",
    "музыка", "гитара", "танго", "вальс", "улица", "площадь", "мост", "поезд", "вокзал", "самолёт",
    "корабль", "остров", "горы", "степь", "сад", "цветы", "роза", "ромашка", "сирень", "берёза",
    "калина", "рябина", "вишня", "яблоня", "подъезд", "объятия", "разъезд", "майский", "зной", "край",
    "рай", "чай", "война", "мир", "победа", "друг", "друзья", "мама", "папа", "брат",
    "сестра", "девочка", "мальчик", "девушка", "парень", "женщина", "мужчина", "королева", "принцесса", "капитан",
    "солдат", "моряк", "пилот", "ангел", "судьба", "счастье", "радость", "печаль", "боль", "слёзы",
    "улыбка", "поцелуй", "встреча", "разлука", "письмо", "телефон", "кино", "танец", "праздник", "снег",
    "мороз", "метель", "вьюга", "туман", "гроза", "радуга", "волна", "прибой", "парус", "маяк",
    "костёр", "дым", "ключ", "дверь", "стена", "крыша", "такси", "машина", "тропинка", "нас",
    "вас", "нам", "вам", "они", "он", "она", "его", "ему", "туда", "сюда",
    "вместе", "рядом", "далеко", "высоко", "очень", "больше", "сильно", "тихо", "медленно", "быстро",
    "ах", "ой", "эх", "ля", "хей", "щека", "жёлтый", "шёпот", "юность", "южный",
    "ніч", "пісня", "кохання", "її", "мрія", "є", "зірка", "літо", "2000", "99",
};

const std::vector<const char*> english = {
    "i", "you", "the", "me", "my", "love", "and", "a", "to", "in",
    "it", "of", "we", "your", "be", "on", "all", "for", "oh", "baby",
    "know", "don't", "i'm", "can't", "won't", "it's", "never", "heart", "night", "time",
    "like", "just", "one", "now", "go", "way", "feel", "want", "come", "say",
    "need", "yeah", "tonight", "forever", "dream", "light", "fire", "rain", "sun", "sky",
    "star", "stars", "moon", "day", "life", "world", "girl", "boy", "home", "road",
    "river", "ocean", "sea", "summer", "winter", "spring", "autumn", "city", "street", "dance",
    "song", "music", "rock", "roll", "blue", "red", "black", "white", "gold", "golden",
    "silver", "green", "sweet", "wild", "free", "young", "old", "lonely", "crazy", "happy",
    "sad", "broken", "little", "big", "last", "first", "only", "every", "hold", "kiss",
    "touch", "cry", "smile", "tears", "eyes", "hands", "soul", "mind", "body", "angel",
    "devil", "heaven", "paradise", "queen", "king", "lady", "mister", "darling", "honey", "sugar",
    "money", "party", "radio", "video", "telephone", "highway", "train", "car", "ride", "run",
    "fly", "fall", "rise", "shine", "burn", "break", "stay", "leave", "wait", "believe",
    "remember", "forget", "tell", "talk", "walk", "back", "down", "up", "out", "away",
    "again", "together", "alone", "without", "with", "tomorrow", "yesterday", "today", "morning", "evening",
    "midnight", "weekend", "christmas", "holiday", "wind", "storm", "thunder", "lightning", "snow", "ice",
    "shadow", "mirror", "window", "door", "wall", "bridge", "island", "mountain", "desert", "valley",
    "garden", "rose", "flower", "butterfly", "bird", "wings", "horse", "tiger", "wolf", "dragon",
    "magic", "secret", "mystery", "miracle", "memory", "story", "promise", "lie", "truth", "game",
    "fool", "hero", "lover", "friend", "stranger", "rebel", "soldier", "sailor", "cowboy", "dancer",
    "rock'n'roll", "mr.", "hey", "la", "na", "ooh", "whoa", "goodbye", "hello", "yesterday's",
    "she", "he", "they", "her", "his", "us", "them", "what", "where", "when",
    "why", "how", "if", "so", "but", "no", "yes", "there", "here", "this",
    "that", "can", "will", "could", "would", "should", "must", "let", "make", "take",
    "give", "get", "see", "look", "hear", "listen", "sing", "play", "live", "die",
    "café", "naïve", "señorita", "2000", "99", "7", "jazz", "blues", "disco", "boogie",
};

// The capital of a name comes from the case helpers, so an initial э, as in "эдуард", relies on
// upper_of's а..я range: э (0x44D) becomes Э (0x42D).
const std::vector<const char*> ru_male_names = {
    "александр", "сергей", "дмитрий", "андрей", "алексей", "михаил", "игорь", "юрий", "николай", "владимир",
    "борис", "валерий", "григорий", "евгений", "кирилл", "максим", "павел", "роман", "артём", "фёдор",
    "пётр", "семён", "вячеслав", "леонид", "олег", "виктор", "геннадий", "станислав", "ярослав", "эдуард",
    "филипп", "тимур", "глеб", "захар", "илья", "денис",
};

// "яна" and "юлия" start at the top of the а..я range: я (0x44F) becomes Я (0x42F). "любовь" also
// stands in the russian word list, but that is a separate vector and its rank there is unaffected.
const std::vector<const char*> ru_female_names = {
    "анна", "елена", "ольга", "наталья", "татьяна", "ирина", "марина", "светлана", "юлия", "алла",
    "вера", "галина", "жанна", "зоя", "лариса", "надежда", "полина", "ксения", "алёна", "яна",
    "людмила", "валентина", "софья", "дарья", "кристина", "эльвира", "любовь", "виктория", "майя", "агата",
};

const std::vector<const char*> ru_surnames = {
    "петров", "соколов", "волков", "лебедев", "морозов", "новиков", "кузнецов", "попов", "орлов", "зайцев",
    "белов", "медведев", "ёлкин", "журавлёв", "щукин", "хохлов", "цветков", "чайкин", "шмелёв", "яковлев",
    "юдин", "ильин", "тихонов", "гончаров", "полянский", "вишневский", "жуковский", "соловьёв", "воронцов", "калинин",
    "смирнов", "фролов", "григорьев", "комаров", "ястребов", "щеглов", "жаров", "зимин", "ветров", "снегирёв",
    "добров", "крылов", "миронов", "рыбаков", "сафонов", "уткин", "черкасов", "шаров", "быстров", "голубев",
};

// Every entry ends in -ые or -ие, the plural form. Both transliteration styles write ы as "y", so
// "белые" becomes "belye" either way.
const std::vector<const char*> ru_band_adjectives = {
    "ночные", "белые", "дикие", "звёздные", "летние", "северные", "южные", "тихие", "синие", "золотые",
    "весёлые", "голубые", "поющие", "серебряные", "чёрные", "красные", "вечные", "юные", "жаркие", "хрустальные",
};

// Plural nouns come first, and the last row, such as "звезда", "маяк" and "метро", is singular.
// "звезда", "маяк", "гроза", "рассвет" and "калина" also appear in the russian word list. When
// transliterated, ё follows the style: "полёт" is "polyot" in style 0 and "polet" in style 1.
const std::vector<const char*> ru_band_nouns = {
    "волки", "птицы", "огни", "тени", "корабли", "ангелы", "паруса", "мосты", "сигналы", "поезда",
    "трамваи", "дожди", "ветра", "гитары", "звёзды", "ребята", "струны", "крылья", "сердца", "маяки",
    "звезда", "маяк", "квартал", "пилот", "гроза", "рассвет", "полёт", "метро", "калина", "отряд",
};

// Each entry keeps a Latin and a Cyrillic spelling side by side. cyrillic2 holds a second spelling
// only for some names, such as "мэри" and "мери", which differ in э against е, so a null cyrillic2
// must be checked before use. The Latin forms are lower-case ASCII, so to_upper handles them by
// the a..z rule alone.
const std::vector<EnglishName> en_first_names = {
    {"john", "джон", nullptr},       {"mary", "мэри", "мери"},        {"michael", "майкл", "михаэль"},
    {"david", "дэвид", "дейвид"},    {"james", "джеймс", nullptr},    {"robert", "роберт", nullptr},
    {"linda", "линда", nullptr},     {"susan", "сьюзан", nullptr},    {"paul", "пол", nullptr},
    {"peter", "питер", "петер"},     {"george", "джордж", "жорж"},    {"kate", "кейт", nullptr},
    {"emma", "эмма", nullptr},       {"jessica", "джессика", nullptr}, {"tom", "том", nullptr},
    {"jack", "джек", nullptr},       {"lucy", "люси", nullptr},       {"chris", "крис", nullptr},
    {"kelly", "келли", nullptr},     {"amy", "эми", "эйми"},          {"steve", "стив", nullptr},
    {"frank", "фрэнк", "франк"},     {"billy", "билли", nullptr},     {"bobby", "бобби", nullptr},
    {"tina", "тина", nullptr},       {"diana", "диана", nullptr},     {"nick", "ник", nullptr},
    {"sam", "сэм", nullptr},         {"ray", "рэй", "рей"},           {"joe", "джо", nullptr},
    {"marvin", "марвин", nullptr},   {"nancy", "нэнси", "нанси"},     {"harry", "гарри", "хэрри"},
    {"olivia", "оливия", nullptr},   {"grace", "грейс", nullptr},     {"henry", "генри", nullptr},
    {"zoe", "зои", nullptr},         {"victor", "виктор", nullptr},   {"justin", "джастин", nullptr},
    {"whitney", "уитни", nullptr},
};

// The apostrophe in "o'brien" and "о'брайен" is kept in both scripts. Because it is no word break,
// title_case gives "O'brien" and "О'брайен". Most entries have a null cyrillic2; "taylor",
// "turner" and "collins" are among those with two spellings.
const std::vector<EnglishName> en_surnames = {
    {"smith", "смит", nullptr},        {"johnson", "джонсон", nullptr},  {"brown", "браун", nullptr},
    {"taylor", "тейлор", "тэйлор"},    {"miller", "миллер", nullptr},    {"wilson", "уилсон", "вилсон"},
    {"moore", "мур", nullptr},         {"white", "уайт", nullptr},       {"martin", "мартин", nullptr},
    {"jackson", "джексон", nullptr},   {"thompson", "томпсон", nullptr}, {"harris", "харрис", nullptr},
    {"clark", "кларк", nullptr},       {"lewis", "льюис", nullptr},      {"walker", "уокер", nullptr},
    {"young", "янг", nullptr},         {"king", "кинг", nullptr},        {"wright", "райт", nullptr},
    {"hill", "хилл", nullptr},         {"green", "грин", nullptr},       {"adams", "адамс", nullptr},
    {"baker", "бейкер", nullptr},      {"nelson", "нельсон", nullptr},   {"carter", "картер", nullptr},
    {"mitchell", "митчелл", nullptr},  {"roberts", "робертс", nullptr},  {"turner", "тёрнер", "тернер"},
    {"parker", "паркер", nullptr},     {"evans", "эванс", nullptr},      {"collins", "коллинз", "коллинс"},
    {"stewart", "стюарт", nullptr},    {"morris", "моррис", nullptr},    {"cooper", "купер", nullptr},
    {"reed", "рид", nullptr},          {"cook", "кук", nullptr},         {"bell", "белл", nullptr},
    {"murphy", "мерфи", nullptr},      {"bailey", "бейли", nullptr},     {"rivera", "ривера", nullptr},
    {"cox", "кокс", nullptr},          {"ward", "уорд", nullptr},        {"o'brien", "о'брайен", nullptr},
    {"hughes", "хьюз", nullptr},       {"foster", "фостер", nullptr},    {"gray", "грей", nullptr},
    {"wood", "вуд", nullptr},
};

// "silver", "black", "dirty" and "magic" carry a second Cyrillic spelling, and every other entry
// has a null cyrillic2. Several Latin forms, such as "golden", "wild" and "crazy", also appear in
// the english word list, which is a separate vector.
const std::vector<EnglishName> en_band_adjectives = {
    {"electric", "электрик", nullptr}, {"silver", "силвер", "сильвер"}, {"golden", "голден", nullptr},
    {"black", "блэк", "блек"},         {"blue", "блю", nullptr},        {"red", "ред", nullptr},
    {"wild", "уайлд", nullptr},        {"crazy", "крейзи", nullptr},    {"lonely", "лонли", nullptr},
    {"midnight", "миднайт", nullptr},  {"summer", "саммер", nullptr},   {"rolling", "роллинг", nullptr},
    {"flying", "флаинг", nullptr},     {"dirty", "дёрти", "дерти"},     {"sweet", "свит", nullptr},
    {"magic", "мэджик", "меджик"},     {"little", "литл", nullptr},     {"neon", "неон", nullptr},
};

// "machine", "express", "orchestra", "project", "band" and "sound" are singular among the plurals.
// Second spellings exist only for "wolves", "boys", "girls" and "band"; "вулвз" against "вульфс"
// shows that the two can differ in more than one letter.
const std::vector<EnglishName> en_band_nouns = {
    {"stars", "старс", nullptr},       {"wolves", "вулвз", "вульфс"},   {"kings", "кингс", nullptr},
    {"riders", "райдерс", nullptr},    {"boys", "бойз", "бойс"},        {"girls", "гёрлз", "герлз"},
    {"brothers", "бразерс", nullptr},  {"sisters", "систерс", nullptr}, {"machine", "машин", nullptr},
    {"dreams", "дримс", nullptr},      {"lights", "лайтс", nullptr},    {"hearts", "хартс", nullptr},
    {"angels", "энджелс", nullptr},    {"rebels", "ребелс", nullptr},   {"express", "экспресс", nullptr},
    {"orchestra", "оркестра", nullptr}, {"project", "проджект", nullptr}, {"band", "бэнд", "бенд"},
    {"heroes", "хироуз", nullptr},     {"tigers", "тайгерс", nullptr},  {"monkeys", "манкиз", nullptr},
    {"sound", "саунд", nullptr},
};

}  // namespace catalogue_gen::words
