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

// The configuration as `get_config` answers it; the runtime reads only the
// language, the pages read the rest themselves.
export interface Config {
  language: string;
  [setting: string]: unknown;
}
