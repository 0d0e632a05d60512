#pragma once

#include <cstddef>
#include <string>

#include "app/EditorDoc.h"
#include "app/Picture.h"
#include "app/QtUserDialogs.h"
#include "netfiles/ReadResult.h"
#include "network/DoublePoint.h"
#include "network/TrafficNetwork.h"
#include "platform/Types.h"

// The document: owns the one road network of the session (and, with later parts, the DTA set),
// keeps the editor's display attributes and answers the engine's questions to the user through
// Qt dialogs while it lives.
//
// Large (the network's id pools are inside it): allocate it.
class CZKTDoc : public CEditorDoc {
 public:
  // Holds the process's settings object (creating it when it is the first holder) and copies the
  // display attributes from it; installs its dialogs as the engine's.
  CZKTDoc();
  ~CZKTDoc() override;
  CZKTDoc(const CZKTDoc&) = delete;
  CZKTDoc& operator=(const CZKTDoc&) = delete;

  CTrafficNetwork& Network() { return network_; }
  const CTrafficNetwork& Network() const { return network_; }
  QtUserDialogs& Dialogs() { return dialogs_; }

  // Opens a file as the document. A file that cannot be opened is reported and leaves the
  // document as it was (false). A name holding ".txt" or ".dat" is read as a network: the network
  // is emptied, read, and whatever the reader got stays, also after errors (LastRead() tells);
  // any other file is loaded as the background picture, after the network is emptied.
  bool OnOpenDocument(const std::string& path);
  // Tells the user when the last network read met problems, listing the first kListedReadProblems
  // of them (the message box scrolls) and how many more there are; every problem was also
  // written to standard error by the reader.
  void ReportReadProblems();
  static constexpr std::size_t kListedReadProblems = 200;
  const CReadResult& LastRead() const { return lastRead_; }
  // The message the user gets for a read (GBK); empty when the read was whole.
  static std::string DescribeReadProblems(const CReadResult& result, std::size_t maxListed);

  const std::string& NetworkPath() const { return networkPath_; }
  bool NetworkLoaded() const { return networkLoaded_; }

  // The editor base's hooks: the network's extent rectangle.
  CDoubleRect GetWorldExtent() const override { return network_.GetExtents(); }
  void UpdateWorldExtent() override { network_.ComputeNetworkExtents(); }

  // The background picture (loaded by opening a file that is not a network file).
  CPicture& BackgroundPicture() { return picture_; }
  const CPicture& BackgroundPicture() const { return picture_; }

  // Road class of new links and segments, chosen in the main window's default-link-type box.
  int DefaultLinkType = 0;

 private:
  QtUserDialogs dialogs_;
  CTrafficNetwork network_;
  CPicture picture_;
  CReadResult lastRead_;
  std::string networkPath_;
  bool networkLoaded_ = false;
};
