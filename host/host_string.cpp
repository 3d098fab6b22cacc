/*
 * Builds, converts and frees strings through the host's own runtime, so that memory the runtime
 * allocated also goes back to it. Ownership rests on borrowed_: only a record with 0 there frees
 * its text.
 */
#include "host/host_string.h"

#include <cstring>
#include <vector>

#include "host/host_call.h"

HostString::HostString(const char* ansi) : text_(nullptr), borrowed_(0) {
    // The runtime takes a pointer to the first character of an ANSI counted
    // string: the 32-bit length stands in the four bytes before it.
    const std::uint32_t length = static_cast<std::uint32_t>(std::strlen(ansi));
    constexpr std::uint32_t kInline = 1024;
    // The 5 extra bytes are the 4-byte length in front and the terminating zero.
    unsigned char inlineBuffer[kInline + 5];
    std::vector<unsigned char> longBuffer;
    unsigned char* counted = inlineBuffer;
    if (length > kInline) {
        longBuffer.resize(length + 5);
        counted = longBuffer.data();
    }
    std::memcpy(counted, &length, 4);
    std::memcpy(counted + 4, ansi, length);
    counted[4 + length] = 0;
    HostRuntime::StrFromAnsi(&text_, reinterpret_cast<const char*>(counted + 4));
}

HostString::HostString(const HostString& source, ToAnsiTag) : text_(nullptr), borrowed_(0) {
    HostRuntime::StrToAnsi(&text_, source.text_);
}

void HostString::Release() {
    if (borrowed_ == 0 && text_ != nullptr) {
        HostRuntime::FreeStr(&text_);
    }
    // Cleared for borrowed text too, so the destructor's Release after an explicit one frees
    // nothing.
    text_ = nullptr;
}

std::string AnsiCopy(void* hostText) {
    HostString borrowed = HostString::Borrow(hostText);
    HostString ansi = borrowed.ToAnsi();
    // Copied before the destructor of ansi frees the characters.
    return ansi.Text() != nullptr ? std::string(ansi.AnsiText()) : std::string();
}
