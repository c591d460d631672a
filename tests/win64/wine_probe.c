/* Whether Wine runs 64-bit programs here: prints "hello", then the value of
 * KAV_FORMS as the program sees it (the column tests force rows with it). */
#include <stdio.h>
#include <stdlib.h>

int main(void) {
    const char* forms = getenv("KAV_FORMS");
    printf("hello\nKAV_FORMS=%s\n", forms != NULL ? forms : "");
    return 0;
}
