/* x1 or x2 but not both, x3 if x1; x1 true costs 3, x2 true 2, x3 false 1. */
#include <kestrum/ipamir.h>
#include <stdio.h>

static void show(void *s, int status) {
    printf("status %d, cost %llu:", status, (unsigned long long)ipamir_val_obj(s));
    for (int v = 1; v <= 3; ++v) printf(" %d", ipamir_val_lit(s, v));
    printf("\n");
}

int main(void) {
    void *s = ipamir_init();
    const int hard[] = {1, 2, 0, -1, -2, 0, -1, 3, 0};
    for (unsigned i = 0; i < sizeof hard / sizeof hard[0]; ++i) ipamir_add_hard(s, hard[i]);
    ipamir_add_soft_lit(s, 1, 3), ipamir_add_soft_lit(s, 2, 2), ipamir_add_soft_lit(s, -3, 1);
    kestrum_set_flip_budget(s, 10000);
    show(s, ipamir_solve(s));  /* cost 2: x2 and x3 */
    ipamir_assume(s, 1);       /* for the next solve only */
    show(s, ipamir_solve(s));  /* cost 3: x1 and x3 */
    ipamir_release(s);
    return 0;
}
