// The frame-capture fixture: the built module loaded into the host simulator with its device and
// effect, and a capture file of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_simulator.h"
#include "module_under_test.h"
#include "platform/testing.h"
#include "support/temporary_directory.h"

namespace effect_test {

class Capture : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::ResetPlatform();
        std::string error;
        ASSERT_TRUE(host_.LoadModule(ModuleUnderTest(), &error)) << error;
        ASSERT_EQ(host_.CreateDevice(64, 32), S_OK);
        ASSERT_EQ(host_.CreateEffect(), S_OK);
        host_.WriteHeader();
        ASSERT_EQ(host_.Load(), S_OK);
    }
    void TearDown() override { host_.Release(); }

    // Chooses `path` through the Save As dialog, starts the effect and raises "Save".
    void StartCapturing(const std::string& path)
    {
        platform::SetSaveDialogResponder([path](OPENFILENAMEA& dialog) {
            std::memcpy(dialog.lpstrFile, path.c_str(), path.size() + 1);
            return TRUE;
        });
        host_.PressButton("Save As...");
        ASSERT_EQ(host_.Start(), S_OK);
        host_.SetSwitch("Save", 1);
    }

    std::vector<BYTE> Contents() const { return testsupport::ReadBytes(path_); }

    // The BMP that a capture of the current frame must be: its headers, then the frame's own pixel
    // bytes, bottom row first.
    std::vector<BYTE> ExpectedFile(UINT width, UINT height) const
    {
        const UINT rowBytes = width * 4;
        const UINT size = 54 + rowBytes * height + 2;
        std::vector<BYTE> file(54, 0);
        const auto put = [&](std::size_t at, std::uint32_t value, unsigned bytes) {
            for (unsigned i = 0; i < bytes; ++i) file[at + i] = static_cast<BYTE>(value >> (8 * i));
        };
        put(0, 'B' | 'M' << 8, 2), put(2, size, 4), put(10, 54, 4), put(14, 40, 4), put(18, width, 4);
        put(22, height, 4), put(26, 1, 2), put(28, 32, 2), put(38, 2834, 4), put(42, 2834, 4);
        INT pitch = 0;
        const BYTE* frame = platform::SurfaceStorage(host_.FrameSurface(), &pitch);
        for (UINT row = height; row-- > 0;) file.insert(file.end(), frame + row * pitch, frame + row * pitch + rowBytes);
        file.insert(file.end(), {0, 0});
        return file;
    }

    host::HostSimulator host_;
    testsupport::TemporaryDirectory directory_;
    const std::string path_ = directory_.PathOf("capture.bmp");
};

}  // namespace effect_test
