/*
 * Hooks for the library's own tests. Not installed; the application never calls these.
 */
#ifndef QIM_TEST_HOOKS_H
#define QIM_TEST_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Replaces the monotonic clock (milliseconds) that the silence watch reads; null restores it. */
void qim_test_set_clock(int64_t (*clock)(void));

#ifdef __cplusplus
}
#endif

#endif /* QIM_TEST_HOOKS_H */
