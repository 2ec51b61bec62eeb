// A main() for a libFuzzer target where libFuzzer cannot be linked (the GCC build): runs every
// file of the given corpus folders, then random mutations of them from a fixed seed. There is no
// coverage feedback; the sanitizers do the finding. Understands a few of libFuzzer's flags:
//     -runs=N  mutated inputs after the corpus (default 10000)     -seed=S  (default 1)
//     -max_len=L (default 4096)   -max_total_time=T seconds   -dict=FILE   -artifact_prefix=P
// When an input fails, it is written to <artifact_prefix>crash-standalone before the process dies.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/common_interface_defs.h>)
#include <sanitizer/common_interface_defs.h>
#define ROVAROV_HAVE_SANITIZER_CALLBACK 1
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes* current = nullptr;
std::string crash_path = "crash-standalone";

// Only async-signal-safe calls: this runs from a signal handler or the sanitizer's death callback.
void save_current() {
    if (current == nullptr) return;
    const int fd = ::open(crash_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    if (!current->empty()) (void)!::write(fd, current->data(), current->size());
    ::close(fd);
    constexpr char note[] = "standalone driver: the failing input was saved as ";
    (void)!::write(2, note, sizeof note - 1);
    (void)!::write(2, crash_path.data(), crash_path.size());
    (void)!::write(2, "\n", 1);
    current = nullptr;
}

void on_signal(int signal) {
    save_current();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// libFuzzer's dictionary format: one "token" a line, optionally name=, with \\ \" \xNN escapes.
std::vector<Bytes> read_dictionary(const std::filesystem::path& path) {
    std::vector<Bytes> tokens;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const auto open = line.find('"');
        const auto close = line.rfind('"');
        if (line.starts_with('#') || open == std::string::npos || close <= open) continue;
        Bytes token;
        for (std::size_t i = open + 1; i < close; ++i) {
            if (line[i] == '\\' && i + 1 < close && line[i + 1] == 'x' && i + 3 < close) {
                token.push_back(static_cast<std::uint8_t>(std::stoi(line.substr(i + 2, 2), nullptr, 16)));
                i += 3;
            } else if (line[i] == '\\' && i + 1 < close) {
                token.push_back(static_cast<std::uint8_t>(line[++i]));
            } else {
                token.push_back(static_cast<std::uint8_t>(line[i]));
            }
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

class Mutator {
public:
    Mutator(std::uint32_t seed, std::size_t max_len, std::vector<Bytes> dictionary)
        : random_(seed), max_len_(max_len), dictionary_(std::move(dictionary)) {}

    Bytes next(const std::vector<Bytes>& pool) {
        Bytes data;
        if (pool.empty() || below(16) == 0) {
            data.resize(below(65));
            for (auto& b : data) b = byte();
        } else {
            data = pool[below(pool.size())];
            for (std::size_t n = 1 + below(5); n > 0; --n) mutate(data, pool);
        }
        if (data.size() > max_len_) data.resize(max_len_);
        return data;
    }

private:
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(random_() % n); }
    std::uint8_t byte() {
        static constexpr std::uint8_t interesting[] = {0,    1,    '\t', '\n', '\r', ' ',  '"',  '+',
                                                       '0',  '9',  '=',  '\\', 0x7F, 0x80, 0xBF, 0xC0,
                                                       0xC2, 0xE2, 0xED, 0xEF, 0xF0, 0xF4, 0xFF};
        return below(2) == 0 ? interesting[below(std::size(interesting))] : static_cast<std::uint8_t>(random_());
    }
    void insert(Bytes& data, const Bytes& what) {
        data.insert(data.begin() + static_cast<std::ptrdiff_t>(below(data.size() + 1)), what.begin(), what.end());
    }

    void mutate(Bytes& data, const std::vector<Bytes>& pool) {
        switch (below(8)) {
            case 0:
                if (!data.empty()) data[below(data.size())] ^= static_cast<std::uint8_t>(1u << below(8));
                break;
            case 1:
                if (!data.empty()) data[below(data.size())] = byte();
                break;
            case 2: insert(data, Bytes(1 + below(3), byte())); break;
            case 3:
                if (!data.empty()) {
                    const std::size_t at = below(data.size());
                    const std::size_t n = 1 + below(std::min<std::size_t>(8, data.size() - at));
                    data.erase(data.begin() + static_cast<std::ptrdiff_t>(at),
                               data.begin() + static_cast<std::ptrdiff_t>(at + n));
                }
                break;
            case 4:
                if (!data.empty()) {
                    const std::size_t at = below(data.size());
                    insert(data, Bytes(data.begin() + static_cast<std::ptrdiff_t>(at),
                                       data.begin() + static_cast<std::ptrdiff_t>(at + 1 + below(data.size() - at))));
                }
                break;
            case 5:
            case 6:
                if (!dictionary_.empty()) insert(data, dictionary_[below(dictionary_.size())]);
                break;
            default: {  // the front of this input, the back of another
                const Bytes& other = pool[below(pool.size())];
                data.resize(below(data.size() + 1));
                data.insert(data.end(), other.begin() + static_cast<std::ptrdiff_t>(below(other.size() + 1)),
                            other.end());
            }
        }
    }

    std::mt19937 random_;
    std::size_t max_len_;
    std::vector<Bytes> dictionary_;
};

void run(const Bytes& data) {
    current = &data;
    LLVMFuzzerTestOneInput(data.data(), data.size());
    current = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long runs = 10000, seed = 1, max_len = 4096, max_seconds = 0;
    std::vector<Bytes> dictionary;
    std::vector<Bytes> corpus;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto value = [&](std::string_view flag) { return std::string(arg.substr(flag.size())); };
        if (arg.starts_with("-runs="))
            runs = std::stoul(value("-runs="));
        else if (arg.starts_with("-seed="))
            seed = std::stoul(value("-seed="));
        else if (arg.starts_with("-max_len="))
            max_len = std::stoul(value("-max_len="));
        else if (arg.starts_with("-max_total_time="))
            max_seconds = std::stoul(value("-max_total_time="));
        else if (arg.starts_with("-dict="))
            dictionary = read_dictionary(value("-dict="));
        else if (arg.starts_with("-artifact_prefix="))
            crash_path = value("-artifact_prefix=") + "crash-standalone";
        else if (arg.starts_with("-"))
            std::fprintf(stderr, "standalone driver: ignoring %s\n", argv[i]);
        else if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::directory_iterator(arg))
                if (entry.is_regular_file()) corpus.push_back(read_file(entry.path()));
        } else {
            corpus.push_back(read_file(arg));
        }
    }
    for (const int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE}) std::signal(signal, on_signal);
#ifdef ROVAROV_HAVE_SANITIZER_CALLBACK
    __sanitizer_set_death_callback(save_current);
#endif

    const auto start = std::chrono::steady_clock::now();
    for (const auto& data : corpus) run(data);
    Mutator mutator(static_cast<std::uint32_t>(seed), max_len, std::move(dictionary));
    std::vector<Bytes> pool = corpus;
    unsigned long done = 0;
    for (; done < runs; ++done) {
        if (max_seconds > 0 && done % 256 == 0 &&
            std::chrono::steady_clock::now() - start >= std::chrono::seconds(max_seconds))
            break;
        Bytes data = mutator.next(pool);
        run(data);
        // Mutations of mutations reach further; the pool stays small.
        if (pool.size() < 512)
            pool.push_back(std::move(data));
        else if (corpus.size() < 512)
            pool[corpus.size() + done % (512 - corpus.size())] = std::move(data);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("standalone driver: %zu corpus inputs and %lu mutated inputs in %.1f s (seed %lu), no failure\n",
                corpus.size(), done, elapsed.count(), seed);
    return 0;
}
