/*
 * Flattens a HostCall into a BoundaryFrame, passes it to BoundaryInvoke and builds the
 * BoundaryResult from the gBoundary globals. CallHost adds the contract checks on top of
 * InvokeHost, which needs no running test case. The globals describe one call at a time, so
 * BoundaryCallAside copies them out and puts them back around calls made while another is under
 * way.
 */
#include "bench/boundary.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ios>

#include "bench/bench.h"

namespace {

struct BoundaryFrame {
    std::uint32_t target, jump, argCount, ebx, esi, edi, ebp, eflags;
    std::uint32_t out[7];
    std::int32_t stackDelta;
    std::uint32_t args[32];
};
// Eight words, seven output words and the delta come first: 32 + 28 + 4 = 64. A field added or
// moved ahead of args shifts this offset.
static_assert(offsetof(BoundaryFrame, args) == 64);

}  // namespace

extern "C" {
void BoundaryInvoke(BoundaryFrame* frame);
void BoundaryReturnPoint();
extern std::uint32_t gBoundaryFrame, gBoundarySavedEsp, gBoundaryEspAfter, gBoundaryTarget;
extern std::uint32_t gBoundaryOut[7];
}

BoundaryCallAside::BoundaryCallAside()
    : frame_(gBoundaryFrame), savedEsp_(gBoundarySavedEsp), espAfter_(gBoundaryEspAfter), target_(gBoundaryTarget) {
    std::copy_n(gBoundaryOut, 7, out_);
}

BoundaryCallAside::~BoundaryCallAside() {
    gBoundaryFrame = frame_;
    gBoundarySavedEsp = savedEsp_;
    gBoundaryEspAfter = espAfter_;
    gBoundaryTarget = target_;
    std::copy_n(out_, 7, gBoundaryOut);
}

HostAddress BoundaryReturnAddress() { return Address(&BoundaryReturnPoint); }

BoundaryResult InvokeHost(const HostCall& call) {
    BoundaryFrame frame{};
    frame.target = call.target;
    frame.jump = call.jump ? 1 : 0;
    // At most 32 arguments fit in the frame; further ones are dropped.
    frame.argCount = static_cast<std::uint32_t>(std::min<std::size_t>(call.args.size(), 32));
    std::copy_n(call.args.begin(), frame.argCount, frame.args);
    frame.ebx = call.ebx;
    frame.esi = call.esi;
    frame.edi = call.edi;
    frame.ebp = call.ebp;
    frame.eflags = call.eflags;
    BoundaryInvoke(&frame);
    BoundaryResult result{};
    result.eax = gBoundaryOut[0];
    result.edx = gBoundaryOut[1];
    result.ebx = gBoundaryOut[2];
    result.esi = gBoundaryOut[3];
    result.edi = gBoundaryOut[4];
    result.ebp = gBoundaryOut[5];
    result.eflags = gBoundaryOut[6];
    // Where the stack pointer stood before the arguments were pushed, minus
    // where it stands now: the bytes the callee left behind.
    const std::int32_t removedExpected =
        call.expectRemoved < 0 ? static_cast<std::int32_t>(frame.argCount * 4) : call.expectRemoved;
    // Zero means the callee removed just what was expected. With two arguments and expectRemoved
    // 4, four bytes remain: 4 - (8 - 4) = 0; had it removed all eight, the result would be -4.
    result.stackDelta = static_cast<std::int32_t>(gBoundarySavedEsp - gBoundaryEspAfter) -
                        (static_cast<std::int32_t>(frame.argCount * 4) - removedExpected);
    return result;
}

BoundaryResult CallHost(const HostCall& call) {
    const BoundaryResult result = InvokeHost(call);
    if (call.checkContract) {
        INFO("host-boundary contract of the entry at 0x" << std::hex << call.target);
        CHECK(result.ebx == call.ebx);
        CHECK(result.esi == call.esi);
        CHECK(result.edi == call.edi);
        CHECK(result.ebp == call.ebp);
        CHECK(result.stackDelta == 0);
    }
    return result;
}
