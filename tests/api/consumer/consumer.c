/* A C program of a user of the installed library: one value, one column
 * (whose first call chooses the column forms), and the version. Prints "ok"
 * and a line of results, and exits 0, when the results are right. */
#include <kavwumod/kavwumod.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    double r;
    int32_t s = kav_round(2.675, 0.01, &r);
    double x[] = {2.9999999999995, -0.5, 1.0 / 0.0}, floors[3];
    int32_t status[3];
    size_t failed = kav_floor_n(3, x, floors, status, NULL);
    int ok = s == KAV_OK && r == 2.68 && floors[0] == 3 && floors[1] == -1 && status[0] == KAV_OK &&
             status[2] == KAV_MISSING_OPERAND && failed == 1 && strcmp(kav_version(), KAVWUMOD_VERSION) == 0;
    printf("%s: C, round %.17g, floors %g %g, %s, version %s\n", ok ? "ok" : "WRONG", r, floors[0], floors[1],
           kav_status_name(status[2]), kav_version());
    return ok ? 0 : 1;
}
