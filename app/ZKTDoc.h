#pragma once

#include <cstddef>
#include <string>

#include "app/QtUserDialogs.h"
#include "netfiles/ReadResult.h"
#include "network/DoublePoint.h"
#include "network/TrafficNetwork.h"
#include "network/UserDefinedSettings.h"
#include "platform/SingletonPtr.h"
#include "platform/Types.h"

// The document: owns the one road network of the session (and, with later parts, the DTA set),
// keeps the editor's display attributes and answers the engine's questions to the user through
// Qt dialogs while it lives.
//
// Large (the network's id pools are inside it): allocate it.
class CZKTDoc {
 public:
  // Holds the process's settings object (creating it when it is the first holder) and copies the
  // display attributes from it; installs its dialogs as the engine's.
  CZKTDoc();
  ~CZKTDoc();
  CZKTDoc(const CZKTDoc&) = delete;
  CZKTDoc& operator=(const CZKTDoc&) = delete;

  CTrafficNetwork& Network() { return network_; }
  const CTrafficNetwork& Network() const { return network_; }
  QtUserDialogs& Dialogs() { return dialogs_; }

  // A new document: an empty network, nothing read and so nothing to report.
  void OnNewDocument();
  // Opens a file as the document. A file that cannot be opened is reported and leaves the
  // document as it was (false). A file with the extension ".dat" or ".txt" (any case) is read as
  // a network: what the reader got replaces the network, also after errors (LastRead() tells);
  // any other file would be a background picture, which this version does not show: the network
  // is emptied.
  bool OnOpenDocument(const std::string& path);
  static bool IsNetworkFile(const std::string& path);
  // Tells the user when the last network read met problems, listing the first of them.
  void ReportReadProblems();
  const CReadResult& LastRead() const { return lastRead_; }
  // The message the user gets for a read (GBK); empty when the read was whole.
  static std::string DescribeReadProblems(const CReadResult& result, std::size_t maxListed);

  const std::string& GetPathName() const { return pathName_; }
  const std::string& NetworkPath() const { return networkPath_; }
  bool NetworkLoaded() const { return networkLoaded_; }
  bool IsModified() const { return modified_; }
  void SetModifiedFlag(bool modified) { modified_ = modified; }

  // The editor base's view of the document.
  COLORREF GetBackgroundColor() const { return m_crBackground; }
  // left (smallest x), top (largest y), right, bottom: the network's extents.
  CDoubleRect GetWorldExtent() const { return network_.GetExtents(); }
  void UpdateWorldExtent() { network_.ComputeNetworkExtents(); }

  int m_nGridPixels = 50;
  double m_dSnapGranularity = 10.0;
  COLORREF m_crBackground = 0;

 private:
  SingletonPtr<UserDefinedSettings> settings_;  // first: the settings exist before anything reads them
  QtUserDialogs dialogs_;
  CTrafficNetwork network_;
  CReadResult lastRead_;
  std::string pathName_;
  std::string networkPath_;
  bool networkLoaded_ = false;
  bool modified_ = false;
};
