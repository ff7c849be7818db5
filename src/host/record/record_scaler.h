#pragma once

#include <vector>

#include "host/record/record_output.h"

// Pictures scaled to a frame's size, each output pixel the colour of the
// source pixel under its centre.
namespace host {

class Scaler {
 public:
  explicit Scaler(PictureSize size) : size_(size) {}
  PictureSize size() const { return size_; }

  // Works out the source column of each output column and the source row of
  // each output row, again only when the source's size changes.
  void Fit(PictureSize source);
  const std::vector<int>& columns() const { return columns_; }
  const std::vector<int>& rows() const { return rows_; }
  // Whether output row y samples the same source row as the row before it.
  bool Repeats(int y) const { return y > 0 && rows_[y] == rows_[y - 1]; }

 private:
  PictureSize size_;
  PictureSize source_{};
  std::vector<int> columns_, rows_;
};

}  // namespace host
