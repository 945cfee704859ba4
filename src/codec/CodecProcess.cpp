/*
 * Keeps an ordered list of conversion filters and runs it over an image. Only the single "Convert"
 * filter can be looked up or added, and each added copy carries a target-format identifier,
 * initially blank, and a quality value. Apply folds the list over a copy of the image, each step
 * relabelling the shared picture with that filter's format, so a blank or unrecognised identifier
 * anywhere in the chain gives no result.
 */
#include "codec/CodecProcess.h"

#include "forms/RuntimeError.h"

namespace codec {

namespace {
const QString kConvertName = QStringLiteral("Convert");
const QString kConvertId = QStringLiteral("{5E5C8BC0-6B2E-4A3F-9D1B-2C8F6E4A1D07}");

[[noreturn]] void badIndex() { throw forms::RuntimeError(forms::ErrSubscript, QStringLiteral("Indice fuori dall'intervallo")); }
}  // namespace

CodecProcess::Property& CodecProcess::Filter::Properties(int index) {
  if (index < 1 || index > int(properties.size())) badIndex();
  return properties[size_t(index - 1)];
}

CodecProcess::FilterInfo CodecProcess::FilterInfos(const QString& name) const {
  if (name.compare(kConvertName, Qt::CaseInsensitive) == 0) return {kConvertName, kConvertId};
  throw forms::RuntimeError(forms::ErrInvalidCall, QStringLiteral("Filtro sconosciuto: %1").arg(name));
}

CodecProcess::Filter& CodecProcess::Filters(int index) {
  if (index < 1 || index > FiltersCount()) badIndex();
  return filters_[size_t(index - 1)];
}

void CodecProcess::FiltersRemove(int index) {
  if (index < 1 || index > FiltersCount()) badIndex();
  filters_.erase(filters_.begin() + (index - 1));
}

void CodecProcess::FiltersAdd(const QString& filterId, int index) {
  if (filterId.compare(kConvertId, Qt::CaseInsensitive) != 0)
    throw forms::RuntimeError(forms::ErrInvalidCall, QStringLiteral("Filtro sconosciuto: %1").arg(filterId));
  // The properties start in this order because Apply reads the target identifier from the first
  // one; FormatID stays blank until the caller sets it.
  Filter f{kConvertId, kConvertName, {{QStringLiteral("FormatID"), QString()}, {QStringLiteral("Quality"), QStringLiteral("90")}}};
  if (index < 0 || index > FiltersCount()) badIndex();
  // Index k inserts before the filter now at position k, so 1 puts the new filter first, while 0
  // appends it.
  if (index == 0)
    filters_.push_back(std::move(f));
  else
    filters_.insert(filters_.begin() + (index - 1), std::move(f));
}

std::unique_ptr<CodecImage> CodecProcess::Apply(const CodecImage& image) const {
  if (image.IsEmpty()) return nullptr;
  CodecImage result = image;
  for (const Filter& f : filters_) {
    const ImageFormat target = formatFromId(f.properties.front().Value);
    if (target == ImageFormat::Unknown) return nullptr;
    result = result.ConvertedTo(target);
    if (result.IsEmpty()) return nullptr;
  }
  return std::make_unique<CodecImage>(std::move(result));
}

}  // namespace codec
