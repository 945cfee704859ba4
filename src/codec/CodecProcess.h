#pragma once
// The image-process object: a chain of filters applied to an image. The one
// filter the program uses is "Convert", whose first property is the target
// format's identifier.

#include "codec/CodecImage.h"

#include <QString>
#include <memory>
#include <vector>

namespace codec {

class CodecProcess {
 public:
  struct Property {
    QString Name;
    QString Value;
  };
  struct Filter {
    QString FilterID;
    QString Name;
    std::vector<Property> properties;
    // 1-based; throws forms::RuntimeError outside the range.
    Property& Properties(int index);
  };
  struct FilterInfo {
    QString Name;
    QString FilterID;
  };

  // The filter of that name; throws forms::RuntimeError for an unknown name.
  FilterInfo FilterInfos(const QString& name) const;

  int FiltersCount() const { return int(filters_.size()); }
  // 1-based; throws forms::RuntimeError outside the range.
  Filter& Filters(int index);
  void FiltersRemove(int index);
  // Adds the filter with that identifier; index 0 appends at the end.
  void FiltersAdd(const QString& filterId, int index = 0);

  // Runs the chain over the image: a new image, or none when a filter cannot
  // be applied (an empty image, an unknown target format).
  std::unique_ptr<CodecImage> Apply(const CodecImage& image) const;

 private:
  std::vector<Filter> filters_;
};

}  // namespace codec
