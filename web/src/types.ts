// Records the pages receive from the native side, as the commands answer
// them. Type declarations only: every module imports them with `import type`,
// so nothing of this file reaches a script.

export type SecretKind =
  | "concealed"
  | "stripe_key"
  | "aws_access_key"
  | "github_token"
  | "open_ai_key"
  | "anthropic_key"
  | "slack_token"
  | "jwt"
  | "private_key"
  | "credit_card"
  | "iban";

export type ClipKind = "text" | "link" | "email" | "color" | "json" | "secret" | "image" | "files";

export type GuardReason =
  | "wipe"
  | "protections"
  | "download"
  | "system_tool"
  | "network"
  | "disguised"
  | "tracks"
  | "lure"
  | "lines"
  | "long";

export interface Picture {
  width: number;
  height: number;
  bytes: number;
  key: string;
}

// One row of `search`; optional keys are absent when they do not apply.
export interface ClipView {
  id: number;
  title: string;
  preview: string;
  kind: ClipKind;
  secret?: SecretKind;
  source_app?: string;
  source_bundle?: string;
  created_at: number;
  used_at: number;
  pinned: boolean;
  collection?: number;
  expires_at?: number;
  burn_after_paste: boolean;
  chars: number;
  lines: number;
  image?: Picture;
  files: string[];
  formatted: boolean;
}

export interface Collection {
  id: number;
  name: string;
  color: string;
  position: number;
}

export type Scope = { kind: "all" } | { kind: "pinned" } | { kind: "collection"; id: number };

// The answer of `paste` and `paste_many` when a paste is held back.
export interface PasteWarning {
  app: string | null;
  run_dialog: boolean;
  command: boolean;
  reason: GuardReason | null;
  hidden: boolean;
}

// The guard card's view: a held-back paste at the keyboard.
export interface GuardView extends PasteWarning {
  address_bar: boolean;
  line: string;
  precise: boolean;
}

export interface AppearanceEnv {
  glass: boolean;
  reduce_transparency: boolean;
}

// The source applications the user added to and removed from the paste
// guard's catalogue.
export interface SourceChoices {
  added: string[];
  removed: string[];
}

// The capture record inside the configuration.
export interface CaptureSettings {
  max_chars: number;
  retention_days: number;
  concealed_ttl_secs: number;
  secret_ttl_secs: number;
  keep_concealed_briefly: boolean;
  ignore_transient: boolean;
  ignore_auto_generated: boolean;
  detect_secrets: boolean;
  ignored_apps: string[];
  offered_apps: string[] | null;
  merge_separator: string;
  combine_separator: string;
  replace_extended: boolean;
  replace_window_secs: number;
  record_images: boolean;
  record_remote: boolean;
  paste_sources: SourceChoices;
}

export type ThemeChoice = "system" | "light" | "dark";

// The configuration as `get_config` answers it, keys in the stored order.
export interface Config {
  hotkey: string;
  skip_hotkey: string;
  skip_hotkey_on: boolean;
  theme: ThemeChoice;
  paste_on_enter: boolean;
  language: string;
  check_updates: boolean;
  fast_append: boolean;
  show_tray: boolean;
  strip_formatting: boolean;
  warn_paste: boolean;
  warn_paste_keys: boolean;
  send_usage_weekly: boolean;
  capture: CaptureSettings;
}

// The two permissions the program asks for: accessibility (paste) and input
// monitoring (keys).
export interface Permissions {
  paste: boolean;
  keys: boolean;
}

// A running or installed application by bundle identifier.
export interface AppView {
  bundle: string;
  name: string;
}

// An update found on the update server.
export interface FoundUpdate {
  version: string;
  notes: string | null;
}

export type NoticeStage = "none" | "recommended" | "required";

// A recommended or required update, or none.
export interface UpdateNotice {
  stage: NoticeStage;
  version?: string | null;
  reason?: string | null;
}
