// Writes its argument vector, each argument ended by a NUL byte, to the file
// named by ZV_ARGV_OUT (written under a temporary name and renamed, so the
// file appears whole).
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    const char *out = std::getenv("ZV_ARGV_OUT");
    if (!out)
        return 2;
    const std::string temporary = std::string(out) + ".part";
    FILE *file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        return 3;
    for (int i = 0; i < argc; ++i)
        std::fwrite(argv[i], 1, std::string(argv[i]).size() + 1, file);
    if (std::fclose(file) != 0 || std::rename(temporary.c_str(), out) != 0)
        return 4;
    return 0;
}
