// A fault model of captures to one target: saves, with failures injected into the platform's calls
// or a kill at any call, interleaved with another program that holds, reads, deletes and renames
// the target and owns files beside it. After every step it checks that the target is absent, the
// previous complete frame or the new one; that no file the sequence did not create changed; and
// that no temporary file remains after a save or, once the system has deleted what a killed
// process marked, after a kill. Without GoogleTest, so that the fuzz harness drives it too.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing.h"
#include "platform/win32.h"

namespace testsupport {

// Where the choices come from: a seeded generator, or the fuzzer's bytes.
class Choices {
public:
    virtual ~Choices() = default;
    virtual std::uint32_t Below(std::uint32_t bound) = 0;  // 0 .. bound - 1; bound > 0
    virtual bool Exhausted() const { return false; }
};

// Choices from a seeded generator: the same sequence for a seed on every run.
class SeededChoices : public Choices {
public:
    explicit SeededChoices(unsigned seed) : generator_(seed) {}
    std::uint32_t Below(std::uint32_t bound) override { return generator_() % bound; }

private:
    std::mt19937 generator_;
};

class ReplacementFaultModel {
public:
    // `save` writes frame `frame` to `target`; `bytesOf` is the whole file that frame makes.
    using Save = std::function<HRESULT(unsigned frame)>;
    using BytesOf = std::function<std::string(unsigned frame)>;

    // `systemMarks`: whether the system has the delete-pending mark (ntdll's), without which a
    // killed save leaves its temporary file behind.
    ReplacementFaultModel(std::filesystem::path directory, std::string targetName, unsigned frames, Save save,
                          BytesOf bytesOf, bool systemMarks)
        : directory_(std::move(directory)), target_(directory_ / targetName), frames_(frames), save_(std::move(save)),
          bytesOf_(std::move(bytesOf)), systemMarks_(systemMarks)
    {
        const std::string name = target_.filename().string();
        // The other program's files beside the target: the name earlier versions used, a document,
        // a link to it, and a file of the name a save of another process would take.
        Own(name + ".partial", "the user's file of that name");
        Own("document.txt", "the user's document");
        std::filesystem::create_symlink("document.txt", directory_ / (name + ".partial-link"));
        Own(name + ".ruzeriz-1-1.partial", "another process's temporary file");
    }

    ~ReplacementFaultModel() { ReleaseAll(); }

    // Runs one step; an empty string while every check holds, else what broke.
    std::string Step(Choices& choices)
    {
        std::string broken;
        switch (choices.Below(8)) {
        case 0:
        case 1:
            broken = SaveStep(choices, false);
            break;
        case 2:
            broken = SaveStep(choices, true);
            break;
        case 3:
            broken = KillStep(choices);
            break;
        case 4:
            Hold(choices);
            break;
        case 5:
            ReleaseAll();
            break;
        case 6:
            broken = OtherProgramMoves(choices);
            break;
        default:
            broken = Read();
            break;
        }
        if (broken.empty()) broken = CheckOthersFiles();
        return broken;
    }

private:
    struct Holder {
        HANDLE handle = INVALID_HANDLE_VALUE;  // through the platform's calls
        int descriptor = -1;                   // a plain descriptor, as any program has
    };

    void Own(const std::string& name, const std::string& contents)
    {
        std::ofstream(directory_ / name, std::ios::binary) << contents;
        others_[name] = contents;
    }

    static std::optional<std::string> Contents(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::vector<std::string> Temporaries() const
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
            const std::string name = entry.path().filename().string();
            if (name.find(".ruzeriz-") != std::string::npos && others_.count(name) == 0) found.push_back(name);
        }
        return found;
    }

    bool Held() const { return !holders_.empty(); }

    std::string Describe(const std::optional<std::string>& contents) const
    {
        if (!contents) return "absent";
        for (unsigned frame = 0; frame < frames_; ++frame)
            if (*contents == bytesOf_(frame)) return "frame " + std::to_string(frame);
        return std::to_string(contents->size()) + " bytes of no frame";
    }

    // The target must be what the model expects, or one of `alternatives`; the model then takes
    // what it found.
    std::string CheckTarget(const char* when, std::vector<std::optional<std::string>> allowed)
    {
        const std::optional<std::string> found = Contents(target_);
        for (const auto& candidate : allowed) {
            if (found == candidate) {
                expected_ = found;
                return {};
            }
        }
        return std::string(when) + ": the target is " + Describe(found) + ", expected " + Describe(allowed.front());
    }

    std::string CheckOthersFiles() const
    {
        for (const auto& [name, contents] : others_)
            if (Contents(directory_ / name) != contents) return "another program's file " + name + " changed";
        const std::filesystem::path link = directory_ / (target_.filename().string() + ".partial-link");
        if (!std::filesystem::is_symlink(link)) return "another program's link was replaced";
        return {};
    }

    // One fault of the platform's for this save; returns whether a temporary file may stay behind
    // (the mark and the deletion by name both refused).
    bool InjectFault(Choices& choices)
    {
        using platform::Call;
        switch (choices.Below(9)) {
        case 0:
            platform::FailAt(Call::WriteFile, 1 + choices.Below(3), 1, ERROR_DISK_FULL);
            return false;
        case 1:
            platform::FailAt(Call::WriteFilePartly, 1 + choices.Below(3));
            return false;
        case 2:
            platform::FailAt(Call::ReplaceFile, 1, 1,
                             choices.Below(2) != 0 ? ERROR_UNABLE_TO_MOVE_REPLACEMENT : ERROR_UNABLE_TO_REMOVE_REPLACED);
            return false;
        case 3:
            platform::FailAt(Call::MoveFile, 1);
            return false;
        case 4:
            platform::FailAt(Call::DeleteFile, 1, 4);
            platform::FailAt(Call::ReplaceFile, 1);
            return !systemMarks_;
        case 5:
            platform::FailAt(Call::SetInformationFile, 1 + choices.Below(2));
            return false;
        case 6:
            platform::FailAt(Call::SetInformationFile, 1, 4);
            platform::FailAt(Call::DeleteFile, 1, 4);
            platform::FailAt(Call::WriteFile, 1 + choices.Below(2));
            return true;
        case 7:
            platform::FailAt(Call::CreateFile, 1 + choices.Below(2), 1 + choices.Below(3),
                             choices.Below(2) != 0 ? ERROR_FILE_EXISTS : ERROR_DISK_FULL);
            return false;
        default:
            platform::FailAt(Call::Allocate, 1 + choices.Below(4));
            return false;
        }
    }

    std::string SaveStep(Choices& choices, bool faulty)
    {
        const unsigned frame = choices.Below(frames_);
        const std::optional<std::string> before = Contents(target_);
        const bool mayStay = faulty && InjectFault(choices);
        const HRESULT result = save_(frame);
        platform::ClearFaults();
        std::string broken;
        if (SUCCEEDED(result)) {
            if (Held() && before) broken = "a save replaced a target another program holds";
            if (broken.empty()) broken = CheckTarget("after a save that succeeded", {bytesOf_(frame)});
        } else {
            if (!faulty && !Held()) broken = "a save without a fault failed";
            if (broken.empty()) broken = CheckTarget("after a save that failed", {before});
        }
        const std::vector<std::string> left = Temporaries();
        if (broken.empty() && !left.empty() && !mayStay) broken = "a save left " + left.front();
        RemoveStrays();
        return broken;
    }

    // A host killed at a call of the save: the target is the previous frame or the new one, and
    // nothing stays once the system has deleted what the process had marked, but where the kill
    // fell in one of the two instants the file is not marked.
    std::string KillStep(Choices& choices)
    {
        using platform::Call;
        const unsigned frame = choices.Below(frames_);
        const Call calls[] = {Call::CreateFile, Call::WriteFile, Call::SetInformationFile, Call::ReplaceFile,
                              Call::MoveFile};
        const Call call = calls[choices.Below(5)];
        const unsigned nth = 1 + choices.Below(3);
        const std::optional<std::string> before = Contents(target_);
        const pid_t child = fork();
        if (child < 0) return "fork failed";
        if (child == 0) {
            platform::KillAt(call, nth);
            save_(frame);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        const bool killed = WIFSIGNALED(status);
        std::string broken = CheckTarget("after a kill", {before, bytesOf_(frame)});
        // The two instants without the mark: after the file's creation, before its marking; after
        // the mark's removal, before the replacement (and the deletion by a handle of its own that
        // follows a refused replacement).
        const bool mayStay = killed && (!systemMarks_ || (call == Call::SetInformationFile && nth != 2) ||
                                        call == Call::ReplaceFile || call == Call::MoveFile ||
                                        (call == Call::CreateFile && nth >= 3));
        std::vector<std::string> left;
        for (int wait = 0; wait < 500; ++wait) {
            left = Temporaries();
            if (left.empty() || (mayStay && left.size() == 1)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (broken.empty() && !left.empty() && !(mayStay && left.size() == 1))
            broken = "a save killed at call " + std::to_string(nth) + " of kind " +
                     std::to_string(static_cast<unsigned>(call)) + (killed ? "" : " (it finished first)") + " left " +
                     left.front();
        if (broken.empty() && !left.empty() && left.front().find("-" + std::to_string(child) + "-") == std::string::npos)
            broken = "a stray not named for the killed process: " + left.front();
        RemoveStrays();
        return broken;
    }

    void Hold(Choices& choices)
    {
        Holder holder;
        const std::string path = target_.string();
        if (choices.Below(2) == 0) {
            holder.descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (holder.descriptor < 0) return;
        } else {
            const DWORD shares[] = {0, FILE_SHARE_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE};
            holder.handle = CreateFileA(path.c_str(), GENERIC_READ, shares[choices.Below(4)], nullptr, OPEN_EXISTING,
                                        0, nullptr);
            if (holder.handle == INVALID_HANDLE_VALUE) return;
        }
        holders_.push_back(holder);
    }

    void ReleaseAll()
    {
        for (const Holder& holder : holders_) {
            if (holder.handle != INVALID_HANDLE_VALUE) CloseHandle(holder.handle);
            if (holder.descriptor >= 0) close(holder.descriptor);
        }
        holders_.clear();
    }

    // The other program deletes the target or renames it to a name of its own, or writes a file of
    // its own beside it.
    std::string OtherProgramMoves(Choices& choices)
    {
        const std::string name = "other-" + std::to_string(moves_++);
        switch (choices.Below(3)) {
        case 0:
            if (!Held()) {
                std::error_code ignored;
                std::filesystem::remove(target_, ignored);
                expected_.reset();
            }
            break;
        case 1:
            if (!Held() && expected_) {
                std::error_code failed;
                std::filesystem::rename(target_, directory_ / name, failed);
                if (!failed) {
                    others_[name] = *expected_;
                    expected_.reset();
                }
            }
            break;
        default:
            Own(name, "another program's file " + name);
            break;
        }
        return CheckTarget("after another program's move", {expected_});
    }

    std::string Read() { return CheckTarget("when read", {expected_}); }

    // What a save could not remove is the user's to remove; the model removes it so that the next
    // step starts clean.
    void RemoveStrays()
    {
        for (const std::string& name : Temporaries()) std::filesystem::remove(directory_ / name);
    }

    std::filesystem::path directory_;
    std::filesystem::path target_;
    unsigned frames_;
    Save save_;
    BytesOf bytesOf_;
    bool systemMarks_;
    std::optional<std::string> expected_;
    std::map<std::string, std::string> others_;
    std::vector<Holder> holders_;
    unsigned moves_ = 0;
};

}  // namespace testsupport
