// The fuzz target's entry on its seed corpus and on many mutations of it, in every build: a
// bounded, repeatable share of what scripts/fuzz explores, under the sanitizer build in CI.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "SwfReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::vector<std::uint8_t>> seeds() {
    std::vector<std::vector<std::uint8_t>> files;
    for (const auto& entry : std::filesystem::directory_iterator(SWF_FUZZ_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

TEST(SwfFuzzReplayTest, SeedsAndTheirMutationsPassThroughReaderAndRenderer) {
    const auto files = seeds();
    ASSERT_GE(files.size(), 5u);
    std::mt19937 random(20);
    // Both paths must be reached: mutations the reader takes into the player, and ones it refuses.
    int accepted = 0, refused = 0;
    const auto run = [&](const std::vector<std::uint8_t>& bytes) {
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        SwfReader reader;
        (reader.read(bytes.data(), bytes.size()) ? accepted : refused)++;
    };
    for (const auto& seed : files) {
        run(seed);
        for (int i = 0; i < 400; ++i) {
            std::vector<std::uint8_t> bytes = seed;
            // Flips, overwrites, cuts and repeats: the damage real files show.
            switch (random() % 4) {
                case 0:
                    for (int n = 0; n < 4; ++n)
                        bytes[random() % bytes.size()] ^= std::uint8_t(1u << (random() % 8));
                    break;
                case 1:
                    bytes[random() % bytes.size()] = std::uint8_t(random());
                    break;
                case 2:
                    bytes.resize(random() % bytes.size());
                    break;
                default: {
                    const std::size_t at = random() % bytes.size();
                    bytes.insert(bytes.begin() + long(at), bytes.begin() + long(at / 2),
                                 bytes.begin() + long(at));
                }
            }
            run(bytes);
        }
    }
    EXPECT_GT(accepted, 200);
    EXPECT_GT(refused, 200);
}

}  // namespace
