// replay_main.cpp: runs the fuzz target over files and directories of inputs
// (the seed corpus and any crash files found), so that the normal build and
// ctest exercise the same code the fuzzer does.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size);

namespace
{

void replay(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

} // namespace

int main(int argc, char** argv)
{
    int inputs = 0;
    // A target may change its working directory: names are taken absolute first.
    std::vector<std::filesystem::path> paths;
    for (int i = 1; i < argc; i++)
        paths.push_back(std::filesystem::absolute(argv[i]));
    for (const std::filesystem::path& path : paths)
    {
        if (std::filesystem::is_directory(path))
        {
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file())
                {
                    replay(entry.path());
                    inputs++;
                }
        }
        else
        {
            replay(path);
            inputs++;
        }
    }
    std::printf("%d inputs replayed\n", inputs);
    return inputs > 0 ? 0 : 1;
}
