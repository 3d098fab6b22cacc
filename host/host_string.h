// A string of the host's Visual Basic runtime (BSTR layout: a 32-bit byte
// length before the first character, a terminating zero after the last), as
// the plug-in holds it for the length of one hook call.
#pragma once

#include <cstdint>
#include <string>

class HostString {
public:
    // Looks at a string that stays the host's; nothing is freed later.
    static HostString Borrow(void* text) { return HostString(text, 1); }
    // A new UTF-16 host string with the same text, owned by the record.
    static HostString FromAnsi(const char* text) { return HostString(text); }

    HostString(const HostString&) = delete;
    HostString& operator=(const HostString&) = delete;
    ~HostString() { Release(); }

    // A new owned ANSI counted string with the same text; the source is untouched.
    HostString ToAnsi() const { return HostString(*this, ToAnsiTag{}); }
    // Frees an owned string through the runtime, once.
    void Release();

    // The record's string variable, for host routines that take strings by reference.
    void** Variable() { return &text_; }
    // The string pointer: its first character, or null for the empty string.
    void* Text() const { return text_; }
    const char* AnsiText() const { return static_cast<const char*>(text_); }
    // True: the string stays the host's and is never freed by the record.
    bool Borrowed() const { return borrowed_ != 0; }

private:
    struct ToAnsiTag {};
    HostString(void* t, std::uint8_t b) : text_(t), borrowed_(b) {}
    explicit HostString(const char* ansi);
    HostString(const HostString& source, ToAnsiTag);

    void* text_;
    std::uint8_t borrowed_;
};

// The text of a host string as an ANSI path of the plug-in's own: the host's
// string is borrowed, converted, copied, and both records released. The
// empty host string gives "".
std::string AnsiCopy(void* hostText);
