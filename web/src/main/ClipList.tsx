// The list of clips: one row per clip view, with its icon, title, badges,
// collection dot, source application and key hint.

import { Component } from "preact";
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { rowHint, translate } from "../keys";
import { isMonoKind, remainingTime, secretLabel, thumbnailUrl, titleLine } from "../options";
import { AppIcon } from "../shared";
import type { ClipView } from "../types";
import {
  Clock,
  CodeGlyph,
  DocumentGlyph,
  Envelope,
  KeyGlyph,
  LinkGlyph,
  Padlock,
  PinGlyph,
  TextLines,
} from "./icons";
import { OVERSCAN, ROW_HEIGHT, listGeometry, listTop } from "./geometry";

export function ClipIcon({ clip }: { clip: ClipView }) {
  if (clip.pinned) return <PinGlyph class="clip-icon ic-pin" />;
  if (clip.secret === "concealed") return <Padlock class="clip-icon ic-secret" />;
  if (clip.secret) return <KeyGlyph class="clip-icon ic-secret" />;
  if (clip.kind === "link") return <LinkGlyph class="clip-icon ic-link" />;
  if (clip.kind === "json") return <CodeGlyph class="clip-icon ic-code" />;
  if (clip.kind === "email") return <Envelope class="clip-icon ic-link" />;
  if (clip.files.length > 0) return <DocumentGlyph class="clip-icon ic-text" />;
  if (clip.image) {
    return (
      <img
        class="clip-icon thumbnail"
        src={thumbnailUrl({ id: clip.id, image: clip.image })}
        width={20}
        height={20}
        alt=""
        draggable={false}
      />
    );
  }
  if (clip.kind === "color") {
    return (
      <span class="clip-icon swatch-box" aria-hidden="true">
        <span class="swatch" style={{ backgroundColor: clip.title }} />
      </span>
    );
  }
  return <TextLines class="clip-icon ic-text" />;
}

// The list and its rows are named by stable ids, so that the search field
// can point at the current row as the active descendant.
export const CLIPS_ID = "clips";
export const clipRowId = (id: number) => `clip-${id}`;

export interface RowProps {
  clip: ClipView;
  index: number;
  count: number;
  selected: boolean;
  ring: boolean;
  markPosition: number; // 1 for the first marked clip; 0 when not marked
  hint: string;
  dot: string | null;
  now: number; // 0 for a clip without expiry, which does not change with time
  onMouseDown?: ((index: number, event: MouseEvent) => void) | undefined;
  onDblClick?: ((index: number, event: MouseEvent) => void) | undefined;
}

// Rows are drawn again only when what they show changes: a keystroke
// replaces the whole list, and most rows of a long one stay as they were.
export class Row extends Component<RowProps> {
  override shouldComponentUpdate(next: RowProps): boolean {
    const p = this.props;
    return (
      next.clip !== p.clip ||
      next.index !== p.index ||
      next.count !== p.count ||
      next.selected !== p.selected ||
      next.ring !== p.ring ||
      next.markPosition !== p.markPosition ||
      next.hint !== p.hint ||
      next.dot !== p.dot ||
      next.now !== p.now ||
      next.onMouseDown !== p.onMouseDown ||
      next.onDblClick !== p.onDblClick
    );
  }

  override render() {
    const { clip, index, count, selected, ring, markPosition, hint, dot, now, onMouseDown, onDblClick } = this.props;
    let cls = "row";
    if (selected) cls += " selected";
    else if (ring) cls += " cursor-ring";
    return (
      <div
        id={clipRowId(clip.id)}
        class={cls}
        role="option"
        aria-selected={selected}
        aria-setsize={count}
        aria-posinset={index + 1}
        data-index={index}
        onMouseDown={onMouseDown && ((e: MouseEvent) => onMouseDown(index, e))}
        onDblClick={onDblClick && ((e: MouseEvent) => onDblClick(index, e))}
      >
        <ClipIcon clip={clip} />
        <span class={isMonoKind(clip.kind) ? "row-title mono" : "row-title"}>{titleLine(clip)}</span>
        {clip.secret && <span class="chip secret-chip">{secretLabel(clip.secret)}</span>}
        {clip.burn_after_paste && <span class="chip">1×</span>}
        {clip.expires_at != null && (
          <span class="chip expiry-chip">
            <Clock size={11} />
            {remainingTime(clip.expires_at, now)}
          </span>
        )}
        {dot && <span class="dot row-dot" style={{ backgroundColor: dot }} />}
        <span class="row-app">
          <AppIcon bundle={clip.source_bundle ?? null} size={20} />
        </span>
        {markPosition > 0 ? (
          <span class="mark-pill">{markPosition}</span>
        ) : (
          hint && <kbd class="row-hint">{hint}</kbd>
        )}
      </div>
    );
  }
}

function useScrollView(scroller: { current: HTMLElement | null }) {
  const [view, setView] = useState({ top: 0, height: 12 * ROW_HEIGHT });
  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element) return;
    const update = () =>
      setView((v) =>
        v.top === element.scrollTop && v.height === element.clientHeight
          ? v
          : { top: element.scrollTop, height: element.clientHeight },
      );
    const observer = new ResizeObserver(update);
    observer.observe(element);
    element.addEventListener("scroll", update, { passive: true });
    update();
    return () => {
      observer.disconnect();
      element.removeEventListener("scroll", update);
    };
  }, []);
  return view;
}

// The rows drawn, in order, with a gap of rows not drawn before and after
// them: those in view and around them, and the cursor's row wherever it is,
// since the search field names it as its active descendant and a wheel
// scroll moves the view, not the cursor. Only rows of the list are drawn: a
// cursor outside it draws no row of its own, and neither does a view that
// reaches past its end.
type Drawn = number | { gap: number };
export function drawnRows(first: number, end: number, cursor: number, count: number): Drawn[] {
  // A list that just shrank can leave the view past its end for a moment.
  const last = Math.max(first, Math.min(end, count));
  const drawn: number[] = [];
  const cursorRow = cursor >= 0 && cursor < count;
  if (cursorRow && cursor < first) drawn.push(cursor);
  for (let i = first; i < last; i++) drawn.push(i);
  if (cursorRow && cursor >= last) drawn.push(cursor);
  const out: Drawn[] = [];
  let next = 0;
  for (const i of drawn) {
    if (i > next || out.length === 0) out.push({ gap: i - next });
    out.push(i);
    next = i + 1;
  }
  out.push({ gap: count - next });
  return out;
}

// Holds the place of rows not drawn.
function Spacer({ rows }: { rows: number }) {
  return <div class="list-spacer" role="presentation" style={{ height: `${rows * ROW_HEIGHT}px` }} />;
}

export interface ClipListProps {
  rows: readonly ClipView[];
  cursor: number;
  query: string;
  marked: readonly number[];
  collectionColors: ReadonlyMap<number, string> | null; // null outside the tab "all"
  now: number;
  onRowMouseDown?: (index: number, event: MouseEvent) => void;
  onRowDblClick?: (index: number, event: MouseEvent) => void;
}

export function ClipList({ rows, cursor, query, marked, collectionColors, now, onRowMouseDown, onRowDblClick }: ClipListProps) {
  const marking = marked.length > 0;
  const positions = new Map(marked.map((id, i) => [id, i + 1]));
  const scroller = useRef<HTMLDivElement>(null);
  const view = useScrollView(scroller);
  const offset = view.top - listTop(query);
  const first = Math.max(0, Math.floor(offset / ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(rows.length, Math.ceil((offset + view.height) / ROW_HEIGHT) + OVERSCAN);
  const row = (clip: ClipView, i: number) => {
    const markPosition = positions.get(clip.id) ?? 0;
    const current = i === cursor;
    const collection = clip.collection;
    return (
      <Row
        key={clip.id}
        clip={clip}
        index={i}
        count={rows.length}
        selected={marking ? markPosition > 0 : current}
        ring={marking && current && markPosition === 0}
        markPosition={marking ? markPosition : 0}
        hint={rowHint(i, cursor)}
        dot={collectionColors && collection != null ? (collectionColors.get(collection) ?? null) : null}
        now={clip.expires_at != null ? now : 0}
        onMouseDown={onRowMouseDown}
        onDblClick={onRowDblClick}
      />
    );
  };
  return (
    <div class="list-column" ref={scroller} style={listGeometry}>
      {rows.length === 0 ? (
        <div class="list-empty" role="status">
          {query !== "" ? translate("list.nothingFound", { query }) : translate("list.empty")}
        </div>
      ) : (
        <>
          {query !== "" && <div class="section-heading">{translate("list.results")}</div>}
          <div
            id={CLIPS_ID}
            class="list"
            role="listbox"
            aria-label={translate("list.label")}
            aria-multiselectable={marking ? "true" : undefined}
          >
            {drawnRows(first, last, cursor, rows.length).map((d, at) =>
              typeof d === "number" ? row(rows[d] as ClipView, d) : <Spacer key={`gap-${at}`} rows={d.gap} />,
            )}
          </div>
        </>
      )}
    </div>
  );
}
