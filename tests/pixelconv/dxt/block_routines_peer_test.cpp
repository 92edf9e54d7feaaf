// The block routines against an independent decoder (Debian's libsquish): every block we encode
// decodes there to what our own decoder gives, within one level of 255 per channel.
#include <gtest/gtest.h>
#include <squish.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "pixelconv/dxt/block_samples.h"
#include "runtime/float_environment.h"

namespace {

using namespace block_test;

// Maps our format to the peer's flag. Any format that is neither Dxt1 nor Dxt3 is taken as Dxt5.
int SquishFlags(Format format)
{
    return format == Format::Dxt1 ? squish::kDxt1 : format == Format::Dxt3 ? squish::kDxt3 : squish::kDxt5;
}

// Turns a unit float into a 0–255 level by rounding v × 255 to nearest, with halves going away
// from zero. For example, 0.5 gives 127.5, which becomes 128. Values outside [0, 1] give levels
// outside 0–255 because nothing here clamps them.
int Level(float v) { return static_cast<int>(std::lround(v * 255.0)); }

// Blocks of every kind VariedBlocks makes, the pinned ones, flat blocks of every 5:6:5 grey, and
// blocks of extreme colours.
std::vector<Block> PeerBlocks()
{
    // The varied blocks and the pinned sources come first, so failures in the two tests index the
    // same list.
    std::vector<Block> blocks = VariedBlocks(3000, 4242);
    for (const NamedBlock& named : PinnedSourceBlocks()) blocks.push_back(named.block);
    for (int level = 0; level < 64; ++level) {
        Block flat;
        // Each flat block is one grey in red, green and blue, with alpha running the other way.
        // Level 0 is black and fully transparent, and level 63 is white and opaque.
        for (Color& c : flat.colors) c = {{level / 63.0f, level / 63.0f, level / 63.0f, 1.0f - level / 63.0f}};
        blocks.push_back(flat);
    }
    // The fixed start state gives the same corner blocks on every run.
    std::uint32_t state = 5;
    for (int n = 0; n < 200; ++n) {
        Block corners;
        for (Color& c : corners.colors) {
            const std::uint32_t bits = NextRandom(state);
            // The low four bits of each random word set red, green, blue and alpha to 0 or 1.
            // Every pixel is therefore one of the 16 corners of the unit RGBA cube.
            c = {{static_cast<float>(bits & 1), static_cast<float>((bits >> 1) & 1), static_cast<float>((bits >> 2) & 1),
                  static_cast<float>((bits >> 3) & 1)}};
        }
        blocks.push_back(corners);
    }
    return blocks;
}

TEST(BlockRoutinesAgainstPeer, OurEncodingsDecodeThereAsHereWithinOneLevel)
{
    const std::vector<Block> blocks = PeerBlocks();
    for (Format format : {Format::Dxt1, Format::Dxt3, Format::Dxt5})
        for (bool dither : {false, true}) {
            // Largest level difference seen for this format and dither setting, recorded once the
            // blocks are done.
            int worst = 0;
            for (std::size_t n = 0; n < blocks.size(); ++n) {
                std::vector<BYTE> bytes(BlockBytes(format));
                Color ours[16];
                {
                    // Only our encode and decode run under the guard; the peer's decode runs
                    // outside it.
                    runtime::FloatEnvironmentGuard guard;
                    EncodeBlock(format, blocks[n].colors, dither, bytes.data());
                    DecodeBlock(format, bytes.data(), ours);
                }
                unsigned char theirs[64];
                // The peer writes 16 pixels of four bytes each in RGBA order, hence the index i *
                // 4 + c.
                squish::Decompress(theirs, bytes.data(), SquishFlags(format));
                for (int i = 0; i < 16; ++i)
                    for (int c = 0; c < 4; ++c) {
                        const int difference = std::abs(Level(ours[i].channel[c]) - theirs[i * 4 + c]);
                        if (difference > worst) worst = difference;
                        ASSERT_LE(difference, 1) << FormatName(format) << " dither " << dither << " block " << n
                                                 << " pixel " << i << " channel " << c << ": " << Hex(bytes);
                    }
            }
            // The property name joins the format's name, "_dithered" when dithering, and
            // "_worst_levels".
            RecordProperty(std::string(FormatName(format)) + (dither ? "_dithered" : "") + "_worst_levels", worst);
        }
}

// Blocks made by the peer's encoder decode here as there: our decoder reads what others write.
TEST(BlockRoutinesAgainstPeer, PeerEncodingsDecodeHereAsThereWithinOneLevel)
{
    const std::vector<Block> blocks = PeerBlocks();
    for (Format format : {Format::Dxt1, Format::Dxt3, Format::Dxt5})
        for (int fit : {squish::kColourRangeFit, squish::kColourClusterFit}) {
            // Takes every third block of the shared list.
            for (std::size_t n = 0; n < blocks.size(); n += 3) {
                unsigned char rgba[64];
                for (int i = 0; i < 16; ++i)
                    for (int c = 0; c < 4; ++c) {
                        const float v = blocks[n].colors[i].channel[c];
                        // Clamps to [0, 1] before taking the level, so the byte cast cannot wrap.
                        // For example, 1.2 becomes level 255 instead of 306.
                        rgba[i * 4 + c] = static_cast<unsigned char>(Level(v < 0 ? 0 : v > 1 ? 1 : v));
                    }
                std::vector<BYTE> bytes(BlockBytes(format));
                // Each format is tried with both of the peer's colour fits, range and cluster.
                squish::Compress(rgba, bytes.data(), SquishFlags(format) | fit);
                unsigned char theirs[64];
                // The peer's own decoding of its bytes is the reference for ours.
                squish::Decompress(theirs, bytes.data(), SquishFlags(format));
                Color ours[16];
                {
                    runtime::FloatEnvironmentGuard guard;
                    DecodeBlock(format, bytes.data(), ours);
                }
                for (int i = 0; i < 16; ++i)
                    for (int c = 0; c < 4; ++c)
                        ASSERT_LE(std::abs(Level(ours[i].channel[c]) - theirs[i * 4 + c]), 1)
                            << FormatName(format) << " block " << n << " pixel " << i << " channel " << c << ": " << Hex(bytes);
            }
        }
}

}  // namespace
