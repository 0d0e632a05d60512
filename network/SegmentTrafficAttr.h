#pragma once

// The speed-density part of a segment's traffic attributes: what calibration adjusts per road class.
struct CSpeedDensityParams {
  double freeFlowSpeed = 100.0;   // km/h
  double minSpeed = 0.0;          // km/h
  double alpha = 0.504;
  double beta = 1.942;
  double jamDensity = 0.115;      // pcu per metre per lane
  double breakpointDensity = 0.0; // pcu per metre per lane; speed stays at Vf up to here
  double sirLength = 150.0;       // metres
};

// A segment's traffic attributes; the same record holds the per-road-class defaults of the user settings.
struct CSegmentTrafficAttr {
  double designSpeed = 100.0;       // km/h
  double freeFlowSpeed = 100.0;     // km/h
  double minSpeed = 0.0;            // km/h
  double alpha = 0.504;
  double beta = 1.942;
  double speedLimit = 150.0;        // km/h
  double truckSpeedLimit = 150.0;   // km/h
  double jamDensity = 0.115;        // pcu per metre per lane
  double breakpointDensity = 0.0;   // pcu per metre per lane
  double sirLength = 150.0;         // metres
  int surface = 0;                  // pavement code 0..9
  int type = 0;                     // road class 0..9

  bool operator==(const CSegmentTrafficAttr&) const = default;

  CSpeedDensityParams GetSpeedDensityParams() const {
    return {freeFlowSpeed, minSpeed, alpha, beta, jamDensity, breakpointDensity, sirLength};
  }
  void SetSpeedDensityParams(const CSpeedDensityParams& p) {
    freeFlowSpeed = p.freeFlowSpeed;
    minSpeed = p.minSpeed;
    alpha = p.alpha;
    beta = p.beta;
    jamDensity = p.jamDensity;
    breakpointDensity = p.breakpointDensity;
    sirLength = p.sirLength;
  }
};
