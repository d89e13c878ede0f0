#pragma once

// Decoding happens once, when a file or a download enters the program: a BOM wins; else bytes
// whose NUL bytes show UTF-16 are UTF-16; else bytes that are valid UTF-8 are UTF-8; else a charset
// declared in the document (meta charset or http-equiv content) or given by the HTTP Content-Type;
// else Windows-1252. Undecodable bytes never abort: they become the characters Windows-1252 gives
// them (or U+FFFD).

#include <string>
#include <string_view>

namespace quillet {

struct DecodedDocument {
    std::string text;      // UTF-8, without the BOM
    std::string encoding;  // the encoding the bytes were read in, e.g. "UTF-8", "windows-1252"
    bool hadBom = false;
};

// httpCharset is the charset parameter of an HTTP Content-Type, or "" for a local file.
DecodedDocument DecodeDocument(std::string_view bytes, std::string_view httpCharset = {});

// Converts UTF-8 text back to encoding for saving; characters the encoding cannot hold are
// written as numeric character references. "UTF-8" (or "") returns text unchanged.
std::string EncodeForSave(std::string_view text, std::string_view encoding);

// True when bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

// Appends bytes to out as well-formed UTF-8, for text that leaves the program but did not enter
// it through DecodeDocument, such as a file name, which may be any bytes: each byte that does
// not belong to a well-formed sequence becomes U+FFFD. Well-formed text is appended unchanged.
void AppendValidUtf8(std::string& out, std::string_view bytes);
std::string ValidUtf8(std::string_view bytes);

// The character that Windows-1252 gives byte b. The five bytes that code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) give the C1 control characters of the same value, so every byte
// has a character and decoding can never fail.
char32_t Windows1252ToUnicode(unsigned char b);

}  // namespace quillet
