// The decoders of a stream's filters, as far as text needs them: Flate and LZW with their
// predictors, the two ASCII encodings and run lengths. Image codecs (DCT, JPX, CCITT fax,
// JBIG2) never hold text and are not decoded.
//
// A small stream can decode to gigabytes, so every decoded byte is paid from a budget that the
// whole file shares: once it is spent, decoding stops, and a bomb costs no more than the budget.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "extract/document.h"
#include "extract/pdf_objects.h"

namespace extract::pdf {

// The data of a stream stored as `data` with the dictionary `dict`: through each filter of its
// /Filter (a name or an array) in order, with the matching /DecodeParms (a dictionary, or an
// array whose entries may be null), indirect values followed through `resolver`. Every byte that
// a stage puts out is taken from `budget`; when it runs out, decoding stops there and keeps what
// came out before, as it does for Flate data cut off or damaged part-way. nullopt for a filter
// this reader does not decode, parameters it cannot follow, and data broken from its start.
std::optional<std::string> decode_stream(std::string_view data, const Dict& dict,
                                         const Resolver& resolver, std::uint64_t& budget);

}  // namespace extract::pdf
