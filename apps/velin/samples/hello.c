/* hello.c: a small sample for velin's export and dump. */
#include <stdio.h>

// Counts the vowels of a word.
static int vowels(const char* word) {
    int count = 0;
    for (const char* p = word; *p != '\0'; ++p)
        if (*p == 'a' || *p == 'e' || *p == 'i' || *p == 'o' || *p == 'u') ++count;
    return count;
}

int main(void) {
    const char* words[] = {"while", "if <b> & \"quoted\"", "/* not a comment */"};
    for (int i = 0; i < 3; ++i)
        printf("%s: %d\n", words[i], vowels(words[i]));
    /* A comment
       over two lines. */
    return 0;
}
