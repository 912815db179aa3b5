#pragma once

#include <QByteArray>
#include <QRawFont>

#include <cstdint>
#include <optional>
#include <set>

// A font cut down by HarfBuzz's subsetter to the glyphs a document uses, for embedding as a
// TrueType font program. Glyph numbers are kept, so the document can name glyphs by the numbers
// the shaping engine gave; the glyphs that composite glyphs are built from come along. Hinting
// and the tables a PDF viewer does not read are left out. nullopt when the font has no TrueType
// outlines or cannot be cut.
std::optional<QByteArray> subset_font(const QRawFont& font, const std::set<std::uint32_t>& glyphs);
