#pragma once
// The statement texts of the clip operations. They are constant so that the
// connection's statement cache reuses each prepared statement, the delete
// of one row included when it runs once per id inside a transaction.

namespace tavo::clip_sql {

inline constexpr const char* kDeleteRow = "DELETE FROM clips WHERE id = ?1";

inline constexpr const char* kTouch =
    "UPDATE clips SET used_at = ?2, source_app = COALESCE(?3, source_app), "
    "source_bundle = COALESCE(?4, source_bundle) WHERE id = ?1";

inline constexpr const char* kSaveFlags =
    "UPDATE clips SET pinned = ?2, expires_at = ?3, burn_after_paste = ?4, collection_id = ?5 "
    "WHERE id = ?1";

inline constexpr const char* kUpdateText =
    "UPDATE clips SET text = ?2, hash = ?3, used_at = ?4, pinned = ?5, expires_at = ?6, "
    "burn_after_paste = ?7, collection_id = ?8, html = ?9, rtf = ?10 WHERE id = ?1";

}  // namespace tavo::clip_sql
