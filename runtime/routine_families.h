// How a family's routine set is assembled: slot masks as the fillers write them, and a set made
// of one family's instantiations of the routine templates for the slots of a mask. Included only
// by the family files (routines_*.cpp), each of which instantiates the templates for its own
// arithmetic and nothing else.
#pragma once

#include "runtime/geometry_routines.h"
#include "runtime/routine_sets.h"

namespace runtime {

struct SlotMask {
    uint64_t low = 0;   // slots 0-63
    uint64_t high = 0;  // slots 64-73

    constexpr SlotMask With(unsigned first, unsigned last) const
    {
        SlotMask mask = *this;
        for (unsigned slot = first; slot <= last; ++slot)
            (slot < 64 ? mask.low : mask.high) |= uint64_t{1} << (slot % 64);
        return mask;
    }
    constexpr SlotMask With(unsigned slot) const { return With(slot, slot); }
    constexpr SlotMask Without(unsigned first, unsigned last) const
    {
        SlotMask mask = *this;
        for (unsigned slot = first; slot <= last; ++slot)
            (slot < 64 ? mask.low : mask.high) &= ~(uint64_t{1} << (slot % 64));
        return mask;
    }
    constexpr SlotMask Without(unsigned slot) const { return Without(slot, slot); }
    constexpr bool Has(unsigned slot) const { return ((slot < 64 ? low : high) >> (slot % 64)) & 1; }
};

// The slots each filler writes.
inline constexpr SlotMask kAllSlots = SlotMask{}.With(0, kRoutineSlots - 1);
inline constexpr SlotMask kX87Slots = SlotMask{}.With(0, 7).With(35);
inline constexpr SlotMask k3DNowSlots = SlotMask{}.With(0, 11).With(13, 59);
inline constexpr SlotMask k3DNowExtSlots = SlotMask{}.With(16).With(19).With(25).With(39).With(40);
inline constexpr SlotMask kSseArraySlots = SlotMask{}.With(60, 66).With(69);
inline constexpr SlotMask kSse2Slots = SlotMask{}.With(0, 11).With(14).With(17, 23).With(25, 26).With(28, 29)
                                           .With(35).With(48, 55).With(59, 66).With(69).With(71);
inline constexpr SlotMask kSseSlots = kSse2Slots.With(45);
// Where the SSE and SSE2 levels each install a routine of their own; elsewhere they share one.
inline constexpr SlotMask kSseOwnSlots = SlotMask{}.With(7).With(14).With(17).With(22).With(25, 26).With(28, 29)
                                             .With(59, 66).With(69);
// Slots whose routines are not templates over a family's arithmetic (the half conversions): a
// family file fills them itself.
inline constexpr SlotMask kNonTemplateSlots = SlotMask{}.With(58, 59);

// The family's template instantiation in every slot of `Slots` (minus the non-template ones), null
// elsewhere; only the slots of the mask are instantiated.
template <class M, SlotMask Slots>
constexpr RoutineSet TemplateSet()
{
    return {
#define RUNTIME_TEMPLATE_ROW(slot, name, result, parameters, arguments)                  \
    [] {                                                                                 \
        if constexpr (Slots.Has(slot) && !kNonTemplateSlots.Has(slot))                   \
            return &geometry::name<M>;                                                   \
        else                                                                             \
            return static_cast<RoutineSignature<slot>::Type>(nullptr);                   \
    }(),
        RUNTIME_ROUTINE_SLOTS(RUNTIME_TEMPLATE_ROW)
#undef RUNTIME_TEMPLATE_ROW
    };
}

}  // namespace runtime
