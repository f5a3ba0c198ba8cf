// Writes its arguments, each followed by a NUL byte, to the file named by
// QUORVEL_ARGV_RECORD: what a launcher really passed.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    const char *target = std::getenv("QUORVEL_ARGV_RECORD");
    if (!target)
        return 2;
    std::FILE *out = std::fopen(target, "wb");
    if (!out)
        return 3;
    for (int i = 0; i < argc; ++i)
        std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, out);
    std::fclose(out);
    return 0;
}
