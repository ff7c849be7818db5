#include "host/record/record_scaler.h"

namespace host {

void Scaler::Fit(PictureSize source) {
  if (source == source_) return;
  source_ = source;
  // The centre of output pixel x lies at (x + 1/2) * source width / width in
  // source pixels; the pixel under it is that position rounded down.
  columns_.resize(size_.width);
  for (int x = 0; x < size_.width; ++x) {
    columns_[x] = static_cast<int>((2ll * x + 1) * source.width / (2ll * size_.width));
  }
  rows_.resize(size_.height);
  for (int y = 0; y < size_.height; ++y) {
    rows_[y] = static_cast<int>((2ll * y + 1) * source.height / (2ll * size_.height));
  }
}

}  // namespace host
