// Display texts of a clip view: labels, times, sizes, names and the
// addresses of its pictures. Pure apart from translating.

import { currentLocale, schemeUrl, translate } from "../keys";
import type { ClipKind, ClipView, Picture, SecretKind } from "../types";

const UNIVERSAL_CLIPBOARD = "com.apple.universal-clipboard";

export function secretLabel(kind: SecretKind): string {
  return translate(`secret.${kind}`);
}

export function kindLabel(kind: ClipKind): string {
  return translate(`kind.${kind}`);
}

export function sourceName(clip: Pick<ClipView, "source_app" | "source_bundle">): string {
  if (clip.source_bundle === UNIVERSAL_CLIPBOARD) return translate("preview.otherDevice");
  if (clip.source_app) return clip.source_app;
  return translate("preview.unknown");
}

export interface SecretNotice {
  title: string;
  text: string;
}

export function secretNotice(clip: Pick<ClipView, "secret" | "source_app" | "source_bundle">): SecretNotice | null {
  if (!clip.secret) return null;
  if (clip.secret === "concealed") {
    const unnamed = clip.source_bundle === UNIVERSAL_CLIPBOARD || !clip.source_app;
    return {
      title: unnamed ? translate("notice.password") : translate("notice.passwordFrom", { app: clip.source_app }),
      text: translate("notice.passwordText"),
    };
  }
  return {
    title: translate("notice.detected", { kind: secretLabel(clip.secret) }),
    text: translate("notice.detectedText"),
  };
}

// Formats are made once per language and kept.
const formats = new Map<string, { dateTime: Intl.DateTimeFormat; whole: Intl.NumberFormat; tenths: Intl.NumberFormat }>();

function formatsOf(code: string) {
  let f = formats.get(code);
  if (!f) {
    f = {
      dateTime: new Intl.DateTimeFormat(code, { dateStyle: "medium", timeStyle: "short" }),
      whole: new Intl.NumberFormat(code, { maximumFractionDigits: 0 }),
      tenths: new Intl.NumberFormat(code, { maximumFractionDigits: 1 }),
    };
    formats.set(code, f);
  }
  return f;
}

export function relativeTime(moment: number, now: number): string {
  const s = Math.max(0, Math.round((now - moment) / 1000));
  if (s <= 1) return translate("time.justNow");
  if (s < 60) return translate("time.secondsAgo", { count: s });
  const m = Math.floor(s / 60);
  if (m < 60) return translate("time.minutesAgo", { count: m });
  const h = Math.floor(m / 60);
  if (h < 24) return translate("time.hoursAgo", { count: h });
  return formatsOf(currentLocale()).dateTime.format(moment);
}

export function remainingTime(moment: number, now: number): string {
  const r = Math.max(0, Math.ceil((moment - now) / 1000));
  if (r >= 86400) return translate("time.days", { count: Math.floor(r / 86400) });
  if (r >= 3600) return translate("time.hours", { count: Math.floor(r / 3600) });
  return `${Math.floor(r / 60)}:${String(r % 60).padStart(2, "0")}`;
}

export function formatBytes(n: number): string {
  const f = formatsOf(currentLocale());
  if (n < 1024) return `${f.whole.format(n)} B`;
  if (n < 1048576) return `${f.whole.format(Math.round(n / 1024))} KB`;
  return `${f.tenths.format(n / 1048576)} MB`;
}

export function dimensionsText(picture: Pick<Picture, "width" | "height">): string {
  return `${picture.width} × ${picture.height}`;
}

export function titleLine(clip: Pick<ClipView, "kind" | "title" | "image" | "files">): string {
  if (clip.image) return `${translate("kind.image")} · ${dimensionsText(clip.image)}`;
  if (clip.kind === "files") return `${translate("files.label", { count: clip.files.length })}: ${clip.title}`;
  return clip.title;
}

export function sizeLine(clip: Pick<ClipView, "kind" | "image" | "files" | "secret" | "chars" | "lines">): string {
  if (clip.image) return `${dimensionsText(clip.image)} · ${formatBytes(clip.image.bytes)}`;
  if (clip.kind === "files") return translate("files.count", { count: clip.files.length });
  if (clip.secret || clip.kind === "secret") return "–";
  const chars = translate("size.characters", { count: clip.chars });
  return clip.lines > 1 ? `${chars} · ${translate("size.lines", { count: clip.lines })}` : chars;
}

// The last part of a path; the path itself when it has none ("/").
export function fileName(path: string): string {
  const trimmed = path.replace(/[/\\]+$/, "");
  const cut = Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\"));
  const name = trimmed.slice(cut + 1);
  return name === "" ? path : name;
}

// Titles of these kinds are set in the monospaced font.
export function isMonoKind(kind: string): boolean {
  return kind === "json" || kind === "color" || kind === "secret" || kind === "link";
}

export function clipImageUrl(clip: { id: number; image: Pick<Picture, "key"> }): string {
  return schemeUrl("clipimage", `${clip.id}?key=${encodeURIComponent(clip.image.key)}`);
}

export function thumbnailUrl(clip: { id: number; image: Pick<Picture, "key"> }): string {
  return `${clipImageUrl(clip)}&thumb=1`;
}

export function appIconUrl(bundle: string): string {
  return schemeUrl("appicon", `${encodeURIComponent(bundle)}?v=2`);
}
