// The opt-in log, _zqnfiles\tervanix.log beside the player: new at each start
// with Log=1, one short English line a file the host asked for, so that a
// player can see (and paste) why a file did not play. On the ground floor so
// that every floor can write to it.
//
// Off, it costs a hook one flag test: On() is tested once per load, before
// anything is converted or formatted. On, nothing here throws, allocates or
// takes a lock, and a file that cannot be written is let go without a word:
// the log never changes what the player does.
#pragma once

#include <cstddef>
#include <cstdint>

namespace PluginLog {

// The file stops with a last line once it would grow past this.
inline constexpr std::uint32_t kLimitBytes = 4u * 1024u * 1024u;
inline constexpr char kStopLine[] = "log stopped: it reached 4 MiB";

namespace Detail {
extern bool gOn;
}

// True while the file is open and written.
inline bool On() { return Detail::gOn; }

// Creates the file anew (or empties it) and turns the log on; when it cannot
// be created the log stays off.
void Open(const char* path) noexcept;

// One line: the seconds since Open, the text and CRLF. A line too long for the
// log's buffer ends in "...". A failed write closes the log for good.
void Line(const char* format, ...) noexcept __attribute__((format(gnu_printf, 1, 2)));

// A name as UTF-8 for a line, cut with "..." where it is too long.
class Name {
public:
    // The host's UTF-16 text (null: the empty name).
    explicit Name(const wchar_t* text) noexcept;
    // A path in the process's ANSI code page, the host's (null: the empty name).
    explicit Name(const char* ansi) noexcept;
    Name(const Name&) = delete;
    Name& operator=(const Name&) = delete;

    const char* Text() const { return text_; }
    // The last component of the path.
    const char* File() const;

private:
    void FromWide(const wchar_t* text, std::size_t length) noexcept;

    char text_[1024];
};

// The entries of a null-terminated extension list, separated by spaces:
// ".wav .mp3 .ogg .tta".
class ListText {
public:
    explicit ListText(const char* const* entries) noexcept;
    ListText(const ListText&) = delete;
    ListText& operator=(const ListText&) = delete;

    const char* Text() const { return text_; }

private:
    char text_[128];
};

}  // namespace PluginLog
