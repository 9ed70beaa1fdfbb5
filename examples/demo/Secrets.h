// What the editor knows and no output may show. The identity service has secrets of its own.
#pragma once

namespace demo {

inline constexpr char kIngestKey[] = "demo-ingest-key";
inline constexpr char kMediaKey[] = "demo-media-key";

// The name that the user gave her film.
inline constexpr char kFilmTitle[] = "Grandmother-at-ninety";

} // namespace demo
