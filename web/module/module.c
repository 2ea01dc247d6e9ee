/* The module's own translation unit: the module is the two libraries and
 * nothing else. The JavaScript side (web/js/api.mjs) reads int, long and
 * pointer arguments and results as 32-bit words of the heap; this is where
 * a build for a wider target would stop. */
_Static_assert(sizeof(int) == 4 && sizeof(long) == 4 && sizeof(void *) == 4 && sizeof(float) == 4,
               "the JavaScript API passes ints, longs and pointers as 32-bit words");
