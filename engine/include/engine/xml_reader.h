#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

using XmlAttributes = std::vector<std::pair<std::string, std::string>>;

/// Receives the events of an XML parse.
class XmlDelegate {
public:
  virtual ~XmlDelegate() = default;
  virtual void startElement(const std::string& name, const XmlAttributes& attributes) = 0;
  virtual void endElement(const std::string& name) = 0;
  /// One call per text node (the parser's chunks joined); white space that only separates
  /// elements gives no call.
  virtual void textHandler(const std::string& text) = 0;
};

/// Event-driven XML reader on expat.
class XmlReader {
public:
  /// False when the document is not well-formed, and then no event at all is delivered.
  static bool parse(std::string_view document, XmlDelegate& delegate);
  /// Same, feeding the parser `chunkSize` bytes at a time (a stream arriving in pieces).
  static bool parseInChunks(std::string_view document, XmlDelegate& delegate,
                            std::size_t chunkSize);
  /// Reads the file through the asset lookup; false when missing or not well-formed.
  static bool parseFile(const std::string& fileName, XmlDelegate& delegate);
};

} // namespace engine
