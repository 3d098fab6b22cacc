/*
 * Gathers debugger texts through one handler and one list shared by the whole process.
 * Constructing a collector empties the list and destroying it removes the handler, so keep one
 * collector alive at a time and copy its texts to outlive the next.
 */
#include "tests/movie/debug_texts.h"

#include <windows.h>

namespace {

constexpr DWORD kDebugPrint = 0x40010006;  // DBG_PRINTEXCEPTION_C
Texts gTexts;
PVOID gHandler = nullptr;

LONG CALLBACK CollectText(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    if (record->ExceptionCode == kDebugPrint && record->NumberParameters >= 2) {
        const auto length = static_cast<std::size_t>(record->ExceptionInformation[0]);
        const auto* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
        // The length counts the terminating zero.
        gTexts.emplace_back(text, length > 0 ? length - 1 : 0);
    }
    // The exception is only observed here; other handlers still get to see it.
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

DebugTexts::DebugTexts() {
    gTexts.clear();
    gHandler = AddVectoredExceptionHandler(1, CollectText);
}
DebugTexts::~DebugTexts() { RemoveVectoredExceptionHandler(gHandler); }
const Texts& DebugTexts::texts() const { return gTexts; }
void DebugTexts::clear() { gTexts.clear(); }
