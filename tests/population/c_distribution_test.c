/* quenlite_population.h as a C99 host sees it: a sizer's bins and a
 * lognormal mode in one distribution, read back through every distribution
 * function, with the values worked out by hand. */
#include <quenlite_population.h>

#include <math.h>
#include <stdio.h>

static int near(double got, double want, double tol) { return fabs(got - want) <= tol * fabs(want); }

int main(void)
{
    quenlite_distribution *d = NULL;
    /* Diameters 0.1, 0.2, 0.4 um with dN/dlog10 D = 100, 50 cm^-3: 150 log10(2) cm^-3. */
    const double edges[3] = {0.1, 0.2, 0.4};
    const double values[2] = {100.0, 50.0};
    const double lognormal[2] = {0.05, 1.6};
    double number = 0, mean = 0, r_min = 0, r_max = 0, dn_dr[2];
    const double radii[2] = {0.07, 1.0};
    int status;
    if (quenlite_distribution_create(&d) != 0) {
        printf("no distribution\n");
        return 1;
    }
    status = quenlite_distribution_add_bins(d, 2, edges, QUENLITE_BIN_EDGES, QUENLITE_BIN_DIAMETER, values,
                                            QUENLITE_BIN_DN_DLOG10D, 1.0);
    if (status != 0 || quenlite_distribution_number(d, &number) != 0 || !near(number, 150 * log10(2.0), 1e-14)) {
        printf("bins: status %d, number %.17g\n", status, number);
        return 1;
    }
    /* Half the bins' number again as a lognormal mode (number 1, weight 22.6). */
    status = quenlite_distribution_add_mode(d, QUENLITE_LOGNORMAL, lognormal, 2, 0.0, INFINITY, 75 * log10(2.0));
    if (status != 0 || quenlite_distribution_number(d, &number) != 0 || !near(number, 225 * log10(2.0), 1e-14)) {
        printf("mode: status %d, number %.17g\n", status, number);
        return 1;
    }
    /* <r> = (2/3) (the bins' 0.0641 um) + (1/3) 0.05 e^(ln^2 1.6 / 2) um. */
    quenlite_distribution_moment(d, 1.0, &mean);
    {
        const double bins_mean = (100 * 0.05 + 50 * 0.1) / log(10.0) / (150 * log10(2.0));
        const double s = log(1.6);
        const double want = (2.0 * bins_mean + 0.05 * exp(0.5 * s * s)) / 3.0;
        if (!near(mean, want, 1e-13)) {
            printf("<r> %.17g, expected %.17g\n", mean, want);
            return 1;
        }
    }
    if (quenlite_distribution_support(d, &r_min, &r_max) != 0 || r_min != 0.0 || r_max != INFINITY) {
        printf("support %g %g\n", r_min, r_max);
        return 1;
    }
    if (quenlite_distribution_pdf(d, 2, radii, dn_dr) != 0 || !(dn_dr[0] > dn_dr[1] && dn_dr[1] > 0)) {
        printf("pdf %g %g\n", dn_dr[0], dn_dr[1]);
        return 1;
    }
    if (quenlite_distribution_add_mode(d, QUENLITE_LOGNORMAL, lognormal, 2, 0.0, INFINITY, -1.0) !=
        QUENLITE_ERROR_WEIGHT) {
        printf("a negative weight was accepted\n");
        return 1;
    }
    printf("number %.6f cm^-3, <r> %.6f um: %s\n", number, mean, quenlite_status_text(QUENLITE_OK));
    quenlite_distribution_destroy(d);
    return 0;
}
