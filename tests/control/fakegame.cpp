// Stands in for the game client: appends one line to "launched.txt" in its
// working folder, the folder followed by every argument, tab-separated.
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    char folder[4096];
    if (!getcwd(folder, sizeof folder))
        return 1;
    std::FILE* record = std::fopen("launched.txt", "a");
    if (!record)
        return 1;
    std::fputs(folder, record);
    for (int i = 1; i < argc; ++i) {
        std::fputc('\t', record);
        std::fputs(argv[i], record);
    }
    std::fputc('\n', record);
    return std::fclose(record) == 0 ? 0 : 1;
}
