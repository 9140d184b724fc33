// The preview pane: the marked clips combined, the current clip, or the
// guide for a panel with nothing in it yet.

import { Fragment, type ComponentChildren } from "preact";
import { translate, type MessageKey } from "../keys";
import {
  clipImageUrl,
  fileName,
  kindLabel,
  relativeTime,
  remainingTime,
  secretNotice,
  sizeLine,
  sourceName,
  titleLine,
} from "../options";
import { splitHidden } from "../paste";
import { AppIcon, acceleratorLabel, combinedLength, separatorLabel } from "../shared";
import type { ClipView, Collection } from "../types";
import { Clock, Shield } from "./icons";

function HiddenAwareText({ text }: { text: string }) {
  return (
    <>
      {splitHidden(text).map((run, i) =>
        "hidden" in run ? (
          <span key={i} class="hidden-char" title={translate("preview.hidden", { code: run.hidden })}>
            {run.hidden}
          </span>
        ) : (
          run.text
        ),
      )}
    </>
  );
}

function Files({ clip, missing }: { clip: ClipView; missing: readonly boolean[] }) {
  return (
    <ul class="file-list">
      {clip.files.map((path, i) => {
        const gone = missing[i] === true;
        return (
          <li key={i} class={gone ? "file missing" : "file"}>
            <span class="file-name">{fileName(path)}</span>
            <span class="file-path">{gone ? translate("preview.missing") : path}</span>
          </li>
        );
      })}
    </ul>
  );
}

function Fact({ label, children, cls }: { label: MessageKey; children: ComponentChildren; cls?: string }) {
  const text = translate(label);
  return (
    <span class={cls ? `fact ${cls}` : "fact"} title={text}>
      <span class="visually-hidden">{`${text}: `}</span>
      {children}
    </span>
  );
}

function Facts({ clip, collections, now }: { clip: ClipView; collections: readonly Collection[]; now: number }) {
  const collection = clip.collection != null ? collections.find((c) => c.id === clip.collection) : undefined;
  const facts: ComponentChildren[] = [
    <Fact key="source" label="preview.source" cls="source">
      <AppIcon bundle={clip.source_bundle ?? null} size={16} />
      {sourceName(clip)}
    </Fact>,
    <Fact key="copied" label="preview.copied">
      {relativeTime(clip.used_at, now)}
    </Fact>,
    <Fact key="type" label="preview.type">
      {clip.pinned ? `${kindLabel(clip.kind)} · ${translate("preview.pinned")}` : kindLabel(clip.kind)}
    </Fact>,
    <Fact key="size" label="preview.size">
      {sizeLine(clip)}
    </Fact>,
  ];
  if (collection) {
    facts.push(
      <Fact key="collection" label="preview.collection">
        <span class="dot" style={{ backgroundColor: collection.color }} />
        {collection.name}
      </Fact>,
    );
  }
  if (clip.expires_at != null) {
    facts.push(
      <Fact key="expires" label="preview.expires" cls="expires">
        <Clock size={12} />
        {translate("preview.expiresIn", { time: remainingTime(clip.expires_at, now) })}
      </Fact>,
    );
  }
  return (
    <div class="facts">
      {facts.map((fact, i) => (
        <Fragment key={i}>
          {i > 0 && (
            <span class="fact-sep" aria-hidden="true">
              {" · "}
            </span>
          )}
          {fact}
        </Fragment>
      ))}
    </div>
  );
}

export interface SinglePreviewProps {
  clip: ClipView;
  collections: readonly Collection[];
  missingFiles: readonly boolean[];
  now: number;
  editor: ComponentChildren | null; // the editor, while this clip is being edited
  onPictureClick: () => void;
}

function SinglePreview({ clip, collections, missingFiles, now, editor, onPictureClick }: SinglePreviewProps) {
  const notice = secretNotice(clip);
  let content: ComponentChildren;
  if (editor) content = editor;
  else if (clip.files.length > 0) content = <Files clip={clip} missing={missingFiles} />;
  else if (clip.image) {
    content = (
      <img
        class="picture"
        src={clipImageUrl({ id: clip.id, image: clip.image })}
        alt={titleLine(clip)}
        draggable={false}
        onClick={onPictureClick}
      />
    );
  } else content = <HiddenAwareText text={clip.preview} />;
  let wellClass = "well";
  if (clip.image && !editor) wellClass += " picture-well";
  else if (clip.files.length > 0 && !editor) wellClass += " files-well";
  return (
    <>
      <div class={wellClass}>{content}</div>
      {notice && (
        <div class="secret-notice">
          <Shield size={18} />
          <div>
            <div class="secret-title">{notice.title}</div>
            <div class="secret-text">{notice.text}</div>
          </div>
        </div>
      )}
      <Facts clip={clip} collections={collections} now={now} />
    </>
  );
}

function CombinedPreview({ clips, separator }: { clips: readonly ClipView[]; separator: string }) {
  const label = separatorLabel(separator);
  return (
    <>
      <div class="well combined">
        {clips.map((clip, i) => (
          <div key={clip.id} class="part">
            {i > 0 && (
              <div class="part-separator">
                <span class="hairline" />
                <span>{label}</span>
                <span class="hairline" />
              </div>
            )}
            <div class="part-body">
              <span class="mark-pill">{i + 1}</span>
              <span class="part-text">{clip.preview}</span>
            </div>
          </div>
        ))}
      </div>
      <div class="facts">
        <span class="fact">{translate("list.count", { count: clips.length })}</span>
        <span class="fact-sep" aria-hidden="true">
          {" · "}
        </span>
        <span class="fact">{translate("multi.separator", { name: label })}</span>
        <span class="fact-sep" aria-hidden="true">
          {" · "}
        </span>
        <span class="fact">
          {translate("size.characters", { count: combinedLength(clips, separator) })}
        </span>
      </div>
    </>
  );
}

function Guide({ hotkey, pasteOnEnter }: { hotkey: string; pasteOnEnter: boolean }) {
  return (
    <div class="guide">
      <ol class="guide-main">
        <li>
          <kbd>⌘C</kbd>
          <span>{translate("guide.copy")}</span>
        </li>
        {hotkey && (
          <li>
            <kbd>{acceleratorLabel(hotkey)}</kbd>
            <span>{translate("guide.open")}</span>
          </li>
        )}
        <li>
          <kbd>↩</kbd>
          <span>{translate(pasteOnEnter ? "footer.paste" : "footer.copy")}</span>
        </li>
      </ol>
      <ol class="guide-more">
        <li>
          <kbd>⌘E</kbd>
          <span>{translate("footer.edit")}</span>
        </li>
        <li>
          <kbd>⌘P</kbd>
          <span>{translate("footer.pin")}</span>
        </li>
        <li>
          <kbd>⌘T</kbd>
          <span>{translate("footer.expiry")}</span>
        </li>
        <li>
          <kbd>⌘K</kbd>
          <span>{translate("footer.actions")}</span>
        </li>
      </ol>
      <p class="guide-hold">{translate("footer.hold")}</p>
    </div>
  );
}

export interface PreviewProps {
  current: ClipView | null;
  markedClips: readonly ClipView[];
  query: string;
  collections: readonly Collection[];
  missingFiles: readonly boolean[];
  now: number;
  combineSeparator: string;
  hotkey: string;
  pasteOnEnter: boolean;
  editor: ComponentChildren | null;
  onPictureClick: () => void;
}

export function Preview(p: PreviewProps) {
  let body: ComponentChildren = null;
  if (p.markedClips.length > 0) body = <CombinedPreview clips={p.markedClips} separator={p.combineSeparator} />;
  else if (p.current) {
    body = (
      <SinglePreview
        clip={p.current}
        collections={p.collections}
        missingFiles={p.missingFiles}
        now={p.now}
        editor={p.editor}
        onPictureClick={p.onPictureClick}
      />
    );
  } else if (p.query === "") body = <Guide hotkey={p.hotkey} pasteOnEnter={p.pasteOnEnter} />;
  return <section class="preview">{body}</section>;
}
