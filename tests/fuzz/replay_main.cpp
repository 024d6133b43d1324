// The driver of a fuzz program when it is built without libFuzzer: it feeds every file of the
// given corpus folders (or single files) to the fuzz target, then as many changed copies of
// them (bytes flipped, cut, repeated; from a fixed seed) as asked for. A failed check aborts.
//   fuzz_store [--variants N] CORPUS_DIR_OR_FILE...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void run(const std::string& s) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

std::string variant(const std::string& seed, std::mt19937& rng) {
    std::string s = seed;
    const int edits = 1 + int(rng() % 8);
    for (int e = 0; e < edits; ++e) {
        const size_t at = s.empty() ? 0 : rng() % s.size();
        switch (rng() % 5) {
        case 0:
            if (!s.empty()) s[at] = char(rng());
            break;
        case 1:
            if (!s.empty()) s[at] = char(s[at] ^ (1 << (rng() % 8)));
            break;
        case 2:
            s.insert(at, 1, char(rng()));
            break;
        case 3:
            if (!s.empty()) s.erase(at, 1 + rng() % 8);
            break;
        default:
            s.insert(at, s.substr(at, rng() % 16));
            break;
        }
    }
    return s;
}

} // namespace

int main(int argc, char** argv) {
    long variants = 0;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--variants") == 0 && i + 1 < argc) {
            variants = std::atol(argv[++i]);
            continue;
        }
        namespace fs = std::filesystem;
        if (fs::is_directory(argv[i])) {
            std::vector<fs::path> files;
            for (const auto& e : fs::directory_iterator(argv[i]))
                if (e.is_regular_file()) files.push_back(e.path());
            std::sort(files.begin(), files.end());
            for (const auto& f : files) inputs.push_back(slurp(f));
        } else {
            inputs.push_back(slurp(argv[i]));
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "no corpus given or found\n");
        return 2;
    }
    for (const std::string& s : inputs) run(s);
    std::mt19937 rng(20261223);
    for (long i = 0; i < variants; ++i) run(variant(inputs[size_t(i) % inputs.size()], rng));
    std::printf("%zu corpus inputs and %ld variants ran clean\n", inputs.size(), variants);
    return 0;
}
