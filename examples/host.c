/* Loads quenlite at run time and prints the efficiencies and the
 * amplitude functions of a water droplet, x = 3, m = 1.33, on five angles
 * from 0 to 90 degrees (nine from 0 to 180).
 *
 *   cc examples/host.c -o host -ldl && ./host build/lib/libquenlite.so
 */
#include <dlfcn.h>
#include <stdio.h>

typedef void (*mie_fn)(int, float, float, float, float*, float*, float*, float*, float*, float*, float*,
                       float*);

int main(int argc, char** argv)
{
    const char* path = argc > 1 ? argv[1] : "libquenlite.so.1";
    void* lib = dlopen(path, RTLD_NOW);
    if (!lib) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    mie_fn mie = (mie_fn)dlsym(lib, "mie");
    enum { NANG = 5, N = 2 * NANG - 1 };
    float qsca, qext, qback, g, s1r[N], s1i[N], s2r[N], s2i[N];
    /* Note the order: scattering efficiency fifth, extinction sixth. */
    mie(NANG, 3.0f, 1.33f, 0.0f, &qsca, &qext, &qback, &g, s1r, s1i, s2r, s2i);
    printf("qext %.6f qsca %.6f qback %.6f g %.6f\n", qext, qsca, qback, g);
    for (int k = 0; k < N; ++k) {
        printf("%6.1f deg  S1 %+.6f%+.6fi  S2 %+.6f%+.6fi\n", k * 90.0 / (NANG - 1), s1r[k], s1i[k], s2r[k], s2i[k]);
    }
    dlclose(lib);
    return 0;
}
