// The firmware overview: a modal window with one row per firmware header the updater holds
// (the loaded file first when it is the selected source, then the embedded images).
#pragma once

#include <QDialog>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>

#include "firmware/file_header.h"

namespace vek {

class TfrmInfo : public QDialog {
  Q_OBJECT

 public:
  // With the main window as parent the window stays above it and its outer height can be
  // set right on the first showing, before its own frame exists.
  explicit TfrmInfo(QWidget* parent = nullptr);

  // Fills and places the window, shows it modally and returns the result it closed with
  // (QDialog::Accepted from "OK"). AWidth is not used: the width follows the columns.
  int Execute(int ALeft, int ATop, int AWidth, int AHeight);

  // Everything Execute does before it shows the window: rebuilds the rows, moves the outer
  // frame to ALeft/ATop, sets the outer height to AHeight and the client width to the
  // columns' width + 30.
  void Fill(int ALeft, int ATop, int AWidth, int AHeight);

  // Gives every column the larger of its header's and its content's width, plus 5, and
  // returns the sum of the column widths.
  int AutoSizeColumns();

  QTreeWidget* ListView1;
  QWidget* Panel1;
  QPushButton* Button1;

 private:
  void AddHeaderRow(const TBl3FileHeader& header);
  // Outer minus client height: the window's own once it has a frame, else its parent's.
  int FrameHeight() const;
};

}  // namespace vek
