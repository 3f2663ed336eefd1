/*
 * Keeps camera profiles as single files in one folder and picks the one that suits a damaged
 * recording. Learn cuts the movie header out of a healthy file, names the profile by a digest of
 * that file and stores header and record together through Write. The folder is the only state:
 * List, Forget, Touch and BestFit read the files again on each call, and ReadProfile decides what
 * counts as a profile. BestFit loads each listed profile as a model, measures it against the
 * damaged file and compares the results.
 */
#include "workflow/RememberedCameras.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>

#include "container/GFile.h"
#include "container/ProfileMovie.h"
#include "platform/ByteOrder.h"
#include "platform/File.h"
#include "platform/JobContext.h"
#include "repair_mov/ProfileFit.h"

namespace qv {
namespace fs = std::filesystem;

namespace {

// ReadProfile refuses any other number, so raising this makes the profiles already on disk
// unreadable.
constexpr uint32_t kVersion = 1;
constexpr const char* kExtension = ".qvcam";
// A profile is a few hundred kilobytes at most.
constexpr uint64_t kMaxProfileFile = 64ull << 20;
// The digest reads this much of each end of the healthy file.
constexpr uint64_t kDigestEnds = 16ull << 20;

// The fields have fixed widths and run from year to second in UTC, so comparing two of these
// strings as text compares their times; List sorts on that.
std::string Now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// FNV-1a over the file's size and its first and last 16 MiB: the same file
// gives the same digest without reading all of a long recording.
std::string Digest(const InputFile& file) {
  uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&h](const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  };
  const uint64_t size = file.Size();
  uint8_t sz[8];
  WriteBE64(sz, size);
  mix(sz, 8);
  std::vector<uint8_t> buf(1 << 20);
  auto range = [&](uint64_t from, uint64_t to) {
    for (uint64_t at = from; at < to;) {
      const int64_t got = file.ReadAt(at, buf.data(), size_t(std::min<uint64_t>(buf.size(), to - at)));
      // A read that yields nothing would leave `at` where it is and the loop without an end.
      if (got <= 0) return;
      mix(buf.data(), size_t(got));
      at += uint64_t(got);
    }
  };
  range(0, std::min(size, kDigestEnds));
  // The tail starts no earlier than the head ended, so no byte is mixed in twice: a 20 MiB file
  // gives 0 to 16 and 16 to 20, a 100 MiB file 0 to 16 and 84 to 100.
  if (size > kDigestEnds) range(std::max(kDigestEnds, size - kDigestEnds), size);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

// The record box that ends a profile file: version, then "key=value" lines.
std::vector<uint8_t> RecordBox(const CameraProfile& p) {
  std::string text = "name=" + p.name + "\nadded=" + p.added + "\nlast_used=" + p.lastUsed +
                     "\npicture_bytes=" + std::to_string(p.averagePicture) + "\n";
  std::vector<uint8_t> box(12);
  // The length counts the 12 header bytes too, as ReadProfile expects when it steps from box to
  // box and takes `box - 12` bytes of text.
  WriteBE32(box.data(), uint32_t(12 + text.size()));
  std::memcpy(box.data() + 4, "qvcp", 4);
  WriteBE32(box.data() + 8, kVersion);
  box.insert(box.end(), text.begin(), text.end());
  return box;
}

// Reads a profile file: its record and the movie before it. False with
// `why` when it is none of ours.
bool ReadProfile(const fs::path& path, CameraProfile& p, std::vector<uint8_t>* movie, std::string& why) {
  InputFile f;
  if (!f.Open(path)) {
    why = std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  const uint64_t size = f.Size();
  if (size > kMaxProfileFile) {
    why = "too large to be a camera profile";
    return false;
  }
  std::vector<uint8_t> d(size_t(size), 0);
  if (f.ReadAt(0, d.data(), d.size()) != int64_t(size)) {
    why = "could not be read";
    return false;
  }
  bool moov = false;
  for (size_t pos = 0; pos + 8 <= d.size();) {
    const uint32_t box = ReadBE32(d.data() + pos);
    // A length under 8 could stop the walk from advancing, and one beyond the remaining bytes
    // would lead reads past the buffer. `pos` never exceeds the size, so the subtraction cannot
    // wrap.
    if (box < 8 || box > d.size() - pos) break;
    if (std::memcmp(d.data() + pos + 4, "moov", 4) == 0) moov = true;
    if (std::memcmp(d.data() + pos + 4, "qvcp", 4) == 0 && box >= 12) {
      if (ReadBE32(d.data() + pos + 8) != kVersion) {
        why = "a camera profile of another version";
        return false;
      }
      if (!moov) break;
      std::istringstream lines(std::string(reinterpret_cast<const char*>(d.data() + pos + 12), box - 12));
      for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // Splits at the first '=' only, so a value may contain more of them. Unknown keys are
        // passed over.
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "name") p.name = value;
        if (key == "added") p.added = value;
        if (key == "last_used") p.lastUsed = value;
        if (key == "picture_bytes") p.averagePicture = std::strtoull(value.c_str(), nullptr, 10);
      }
      // The id is the file's name, not part of the record, so Touch writes back to the file it
      // read when folder_ is that file's folder.
      p.id = path.stem().string();
      p.file = path;
      if (movie) movie->assign(d.begin(), d.begin() + long(pos));
      if (p.name.empty()) break;
      return true;
    }
    pos += box;
  }
  why = "not a camera profile (damaged or foreign)";
  return false;
}

}  // namespace

fs::path RememberedCameras::DefaultFolder() {
  if (const char* home = std::getenv("QV_REPAIR_HOME"); home && *home) return fs::path(home) / "cameras";
  // A relative XDG_DATA_HOME is passed over, and an empty variable counts as unset.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data && fs::path(data).is_absolute())
    return fs::path(data) / "qv-repair" / "cameras";
  if (const char* home = std::getenv("HOME"); home && *home)
    return fs::path(home) / ".local" / "share" / "qv-repair" / "cameras";
  return {};
}

RememberedCameras::RememberedCameras(fs::path folder) : folder_(std::move(folder)) {}

bool RememberedCameras::Write(const CameraProfile& profile, const std::vector<uint8_t>& movie) const {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  ::chmod(folder_.c_str(), 0700);
  // The temporary file lies in the same folder because rename cannot cross file systems. Its name
  // lacks the .qvcam extension, so List ignores one left behind by an interrupted run.
  std::string temp = (folder_ / ".profile-XXXXXX").string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  std::vector<uint8_t> bytes = movie;
  const std::vector<uint8_t> record = RecordBox(profile);
  bytes.insert(bytes.end(), record.begin(), record.end());
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  // Syncing before the rename keeps the final name from pointing at data that never reached the
  // disk. fsync and close stand left of `&& ok` so that they run after a failed write too;
  // otherwise the descriptor would stay open.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temp.c_str(), (folder_ / (profile.id + kExtension)).c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

std::optional<CameraProfile> RememberedCameras::Learn(const fs::path& healthy, std::string* error) {
  auto fail = [error](const std::string& why) -> std::optional<CameraProfile> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (folder_.empty()) return fail("there is no folder to keep camera profiles in");
  InputFile in;
  if (!in.Open(healthy)) return fail(std::strerror(errno != 0 ? errno : EIO));
  const ProfileMovie cut = CutProfileMovie(in);
  if (!cut.ok) return fail("no movie header to learn from");
  // The movie must serve as a reference: its own model must admit a scan.
  {
    GFile model;
    model.ParseBuffer(cut.bytes.data(), cut.bytes.size());
    if (!model.GetMovie() || !model.GetSequenceParameterSet() || !model.GetPictureParameterSet())
      return fail("no H.264 or H.265 settings to learn from");
  }
  CameraProfile p;
  p.id = Digest(in);
  p.name = cut.name;
  p.averagePicture = cut.averagePicture;
  p.added = p.lastUsed = Now();
  CameraProfile known;
  std::string why;
  // A file learnt before keeps its name and dates. If the file under this id cannot be read as a
  // profile, a new one is written in its place.
  if (ReadProfile(folder_ / (p.id + kExtension), known, nullptr, why)) return known;
  if (!Write(p, cut.bytes)) return fail("the profile could not be written to " + folder_.string());
  p.file = folder_ / (p.id + kExtension);
  return p;
}

std::vector<CameraProfile> RememberedCameras::List(std::vector<std::string>* problems) const {
  std::vector<CameraProfile> out;
  std::error_code ec;
  if (folder_.empty() || !fs::is_directory(folder_, ec)) return out;
  for (const auto& entry : fs::directory_iterator(folder_, ec)) {
    if (entry.path().extension() != kExtension) continue;
    if (!entry.is_regular_file(ec)) {
      if (problems) problems->push_back(entry.path().string() + ": not a regular file");
      continue;
    }
    CameraProfile p;
    std::string why;
    if (ReadProfile(entry.path(), p, nullptr, why))
      out.push_back(std::move(p));
    else if (problems)
      problems->push_back(entry.path().string() + ": " + why);
  }
  std::sort(out.begin(), out.end(), [](const CameraProfile& a, const CameraProfile& b) {
    // Directory order is unspecified; the id settles equal times, so the order is the same on
    // every call.
    return a.added != b.added ? a.added < b.added : a.id < b.id;
  });
  return out;
}

int RememberedCameras::Forget(const std::string& what) {
  // An empty string is a prefix of every id and would forget all profiles.
  if (what.empty()) return 0;
  int forgotten = 0;
  for (const CameraProfile& p : List()) {
    // A name must match in full, while rfind with position 0 tests only whether the id begins with
    // `what`.
    if (p.name != what && p.id.rfind(what, 0) != 0) continue;
    std::error_code ec;
    if (fs::remove(p.file, ec)) ++forgotten;
  }
  return forgotten;
}

void RememberedCameras::Touch(const CameraProfile& profile) {
  CameraProfile p;
  std::vector<uint8_t> movie;
  std::string why;
  // Everything but lastUsed is taken from the file, not from the argument, of which only `file`
  // has to be set.
  if (!ReadProfile(profile.file, p, &movie, why)) return;
  p.lastUsed = Now();
  Write(p, movie);
}

std::unique_ptr<GFile> RememberedCameras::Load(const CameraProfile& profile) {
  auto model = std::make_unique<GFile>();
  if (model->ParseFile(profile.file).end != ParseEnd::Scanned || !model->GetMovie()) return nullptr;
  return model;
}

std::optional<CameraProfile> RememberedCameras::BestFit(const fs::path& damaged, JobContext& job) const {
  InputFile in;
  if (!in.Open(damaged)) return std::nullopt;
  struct Candidate {
    CameraProfile profile;
    uint64_t explained;
    double sizeDistance;  // |ln| of the ratio of the average pictures
  };
  std::vector<Candidate> fitting;
  for (const CameraProfile& p : List()) {
    // A stop gives the same empty result as no fit, so the caller has to check for cancellation
    // itself.
    if (job.Stopped()) return std::nullopt;
    const std::unique_ptr<GFile> model = Load(p);
    if (!model) continue;
    const ProfileFit fit = FitOf(*model, in, job);
    if (!fit.Fits() || p.averagePicture == 0) continue;
    const double ratio = double(fit.pictureBytes) / double(fit.pictures) / double(p.averagePicture);
    // With 60000 bytes a picture found and 30000 in the profile the ratio is 2, which passes. The
    // logarithm puts half and double the size at the same distance, about 0.69.
    if (ratio < 1.0 / 3 || ratio > 3) continue;
    fitting.push_back({p, fit.explained, std::abs(std::log(ratio))});
  }
  // Candidates within nine tenths of the highest `explained` compete on picture size alone: if the
  // highest is 1000, 900 still competes and 899 does not. The highest itself qualifies, so a
  // fitting profile is found unless the list is empty. On equal distance the older profile stays,
  // since List sorts by age.
  uint64_t most = 0;
  for (const Candidate& c : fitting) most = std::max(most, c.explained);
  const Candidate* best = nullptr;
  for (const Candidate& c : fitting)
    if (c.explained * 10 >= most * 9 && (!best || c.sizeDistance < best->sizeDistance)) best = &c;
  if (!best) return std::nullopt;
  return best->profile;
}

}  // namespace qv
