#pragma once

// The name under which a fetched document is stored in the current folder, and the pieces of an
// HTTP Content-Type that decide it. The name comes from the address the document was finally
// fetched from; because the address comes from the network (a link, a redirect), the result is
// always a plain file name that cannot leave the folder or hide itself there.

#include <string>
#include <string_view>

namespace quillet {

// The name used when an address has no path, or nothing usable is left of it.
inline constexpr std::string_view kDefaultDocumentName = "document.htm";

// The document name for address (with or without a scheme such as "http://"). The query ("?")
// and the fragment ("#") are cut first, so that a "/" inside them never picks the name; then an
// empty path or "/" gives "document.htm", and otherwise one trailing "/" is dropped and the last
// path segment is taken. When contentType is text/html and the name ends in ".exe" (case
// ignored), the extension becomes ".htm". The result passes through SanitiseDocumentName.
std::string DocumentName(std::string_view address, std::string_view contentType = {});

// name made safe to create in the current folder: "\" and control characters become "_", leading
// dots are dropped (no "..", no hidden file), the length is cut to 255 bytes at a character
// boundary, keeping an extension of up to 16 bytes at the end, and an empty result becomes
// "document.htm".
std::string SanitiseDocumentName(std::string_view name);

// The media type of a Content-Type value in lower case, without parameters ("text/html").
std::string MediaTypeOf(std::string_view contentType);

// The charset parameter of a Content-Type value, without quotes; "" when there is none.
std::string CharsetOf(std::string_view contentType);

}  // namespace quillet
