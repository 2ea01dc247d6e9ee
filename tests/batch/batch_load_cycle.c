/* Loads and unloads the batch library CYCLES times (first argument); on
 * every load one call with threads 0 starts and joins the library's
 * threads, and must give the bits of the first load. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef int (*spheres_fn)(long, const float*, const float*, const float*, int, float*, float*, float*, float*,
                          float*, float*, float*, float*, int*, int);

enum { COUNT = 64, NANG = 10, ROW = 2 * NANG - 1 };

struct outputs {
    float q[4][COUNT];
    float s[4][COUNT * ROW];
    int status[COUNT];
};

static int call(const char* path, struct outputs* o)
{
    /* RTLD_NOW binds the library's undefined functions while it loads, so a missing one ends the
       program here and not in the middle of a call. */
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        exit(1);
    }
    spheres_fn spheres = (spheres_fn)dlsym(lib, "quenlite_spheres");
    float x[COUNT], m_re[COUNT], m_im[COUNT];
    for (int i = 0; i < COUNT; ++i) {
        x[i] = 0.5f + 3.0f * (float)i;
        m_re[i] = 1.33f + 0.01f * (float)(i % 7);
        m_im[i] = (i % 3) * 0.01f;
    }
    /* Index 5 would otherwise hold 15.5; with -1 the library refuses just this sphere, which is
       why main expects a return of 1. */
    x[5] = -1.0f; /* one rejection */
    const int rejected = spheres(COUNT, x, m_re, m_im, NANG, o->q[0], o->q[1], o->q[2], o->q[3], o->s[0], o->s[1],
                                 o->s[2], o->s[3], o->status, 0);
    /* Must follow the call, since the function pointer comes from this handle. */
    dlclose(lib);
    return rejected;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: batch_load_cycle LIBRARY CYCLES\n");
        return 2;
    }
    const long cycles = strtol(argv[2], NULL, 10);
    static struct outputs first, now;
    memset(&first, 0, sizeof first);
    if (call(argv[1], &first) != 1) {
        fprintf(stderr, "expected one rejected sphere\n");
        return 1;
    }
    /* The load above counts as the first, so this starts at 1; with CYCLES of 1 or less, or text
       that strtol reads as 0, nothing is compared. */
    for (long i = 1; i < cycles; ++i) {
        /* Wipes the previous load's results, so a load that writes nothing cannot pass on stale
           ones. */
        memset(&now, 0, sizeof now);
        if (call(argv[1], &now) != 1 || memcmp(&first, &now, sizeof now) != 0) {
            fprintf(stderr, "load %ld gave different bits\n", i);
            return 1;
        }
    }
    printf("%ld loads, same bits\n", cycles);
    return 0;
}
