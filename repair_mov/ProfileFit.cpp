/*
 * Runs the media scan over the damaged file's first bytes under the model's profile and adds up
 * the samples it finds, for Fits() to judge.
 */
#include "repair_mov/ProfileFit.h"

#include "repair_mov/MediaDataScan.h"
#include "repair_mov/ProbeSource.h"
#include "repair_mov/ReferenceProfile.h"

namespace qv {

ProfileFit FitOf(const GFile& model, const ScanSource& damaged, JobContext& job, uint64_t probeBytes) {
  ProfileFit fit;
  const ReferenceProfile profile = ReadReferenceProfile(model);
  // Both early returns leave keyPicture false, so Fits() rejects the model.
  if (!profile.Admitted()) return fit;
  PrefixSource probe(damaged, probeBytes);
  // The size is capped at the file's own, so a 3 MiB file needs 1.5 MiB explained, not 4.
  fit.probed = probe.Size();
  StopOnly quiet(job);
  MediaDataScan scan;
  if (!scan.Run(profile, probe, quiet)) return fit;
  for (const CSample& s : scan.VideoSamples()) {
    fit.pictureBytes += s.size;
    fit.keyPicture = fit.keyPicture || s.sync;
  }
  fit.explained = fit.pictureBytes;
  fit.pictures = scan.VideoSamples().size();
  for (const CSample& s : scan.AudioSamples()) fit.explained += s.size;
  return fit;
}

}  // namespace qv
