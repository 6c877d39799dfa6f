// The league filter of the event list: a trigger button and the dialog "赛事分类".
//
// Inputs are props so the event list owns the state: the current record, the choices (the league
// names of the events on offer) and those events. The dialog edits a draft, which starts as the
// record settled over every choice; "确认筛选" hands the draft, settled over every choice again,
// to onConfirm, any other way out drops it. The trigger gets the focus back when the
// dialog closes.

import {
  useEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type ReactNode,
  type RefObject,
} from "react";
import { createPortal } from "react-dom";
import {
  categoryMatches,
  leagueCategories,
  mergeCategories,
  namesState,
  searchQuery,
  type FilterEvent,
  type LeagueCategory,
  type LeagueChoice,
} from "./categories";
import { CategoryBox } from "./CategoryBox";
import {
  acceptsAll,
  acceptsEvent,
  acceptsLeague,
  markLeagues,
  settleLeagues,
  type LeagueRecord,
} from "./leagueRecord";
import { FURTHER_CATEGORIES, type FurtherCategory } from "./leagueTable";

interface LeagueFilterDialogProps {
  record: LeagueRecord;
  choices: readonly LeagueChoice[];
  events: readonly FilterEvent[];
  onConfirm: (record: LeagueRecord) => void;
}

type Group = "all" | "common" | FurtherCategory;

const FIXED_OTHERS = ["角球数", "罚牌数", "NBA", "暂无数据"];

export function LeagueFilterDialog({
  record,
  choices,
  events,
  onConfirm,
}: LeagueFilterDialogProps) {
  const trigger = useRef<HTMLButtonElement>(null);
  const [draft, setDraft] = useState<LeagueRecord | null>(null);
  const choiceNames = useMemo(() => choices.map((c) => c.name), [choices]);

  const open = () => setDraft(settleLeagues(record, choiceNames));
  const close = () => setDraft(null);
  useFocusBackOnClose(draft !== null, trigger);
  const filtered = !acceptsAll(record);

  return (
    <>
      <button
        ref={trigger}
        type="button"
        className={filtered ? "ec-league-trigger is-filtered" : "ec-league-trigger"}
        aria-haspopup="dialog"
        onClick={open}
      >
        赛事分类 <span>{filtered ? "已筛选" : "全部"}</span>
        <span aria-hidden="true">⌄</span>
      </button>
      {draft && (
        <DialogBody
          draft={draft}
          setDraft={setDraft}
          choiceNames={choiceNames}
          choices={choices}
          events={events}
          onCancel={close}
          onConfirm={() => {
            onConfirm(settleLeagues(draft, choiceNames));
            close();
          }}
        />
      )}
    </>
  );
}

interface DialogBodyProps {
  draft: LeagueRecord;
  setDraft: (record: LeagueRecord) => void;
  choiceNames: readonly string[];
  choices: readonly LeagueChoice[];
  events: readonly FilterEvent[];
  onCancel: () => void;
  onConfirm: () => void;
}

function DialogBody({
  draft,
  setDraft,
  choiceNames,
  choices,
  events,
  onCancel,
  onConfirm,
}: DialogBodyProps) {
  const [search, setSearch] = useState("");
  const [onlySelected, setOnlySelected] = useState(false);
  const [detail, setDetail] = useState(false);
  const [group, setGroup] = useState<Group>("all");

  const categories = useMemo(() => leagueCategories(choices, events), [choices, events]);
  const query = searchQuery(search);
  const detailMode = detail || query !== "";
  const stateOf = (c: LeagueCategory) => namesState(draft, c.names);
  const shown = onlySelected ? categories.filter((c) => stateOf(c) !== "none") : categories;
  const matching = query ? shown.filter((c) => categoryMatches(c, query)) : [];

  const mark = (list: readonly LeagueCategory[], on: boolean) =>
    setDraft(
      markLeagues(
        draft,
        list.flatMap((c) => c.selectionNames),
        on,
      ),
    );
  const clear = () =>
    setDraft({
      version: 1,
      selected: [],
      known: [...new Set([...draft.known, ...choiceNames])],
      includeNew: false,
    });
  const box = (c: LeagueCategory, extra?: { detail?: string; action?: ReactNode }) => (
    <CategoryBox
      key={c.id}
      label={c.label}
      names={c.names}
      state={stateOf(c)}
      count={c.eventIds.size}
      detail={extra?.detail}
      onToggle={(on) => mark([c], on)}
    >
      {extra?.action}
    </CategoryBox>
  );

  const dialog = useRef<HTMLDivElement>(null);
  useModal(dialog, onCancel);

  const acceptedEvents = events.filter((e) => acceptsEvent(draft, e.event)).length;
  const acceptsSome = choiceNames.some((name) => acceptsLeague(draft, name));

  let body: JSX.Element;
  if (detailMode) {
    const list = query
      ? matching
      : group === "all"
        ? shown
        : shown.filter((c) => c.section === group);
    body = (
      <section className="ec-league-detail">
        <h3>
          {query ? "搜索结果" : "详细列表"}{" "}
          <span className="ec-league-count">{list.length} 个联赛</span>
        </h3>
        {list.length === 0 ? (
          <div className="ec-league-empty">
            <p>没有符合条件的联赛</p>
            <p>试试联赛简称、国家名称，或取消“只看已选”。</p>
          </div>
        ) : (
          <div className="ec-category-list">
            {list.map((c) =>
              box(c, {
                detail:
                  c.names.length > 1 || c.names[0] !== c.label ? c.names.join(" / ") : undefined,
              }),
            )}
          </div>
        )}
      </section>
    );
  } else {
    const common = shown.filter((c) => c.section === "common");
    const further = FURTHER_CATEGORIES.map((f) => ({
      ...f,
      parts: shown.filter((c) => c.section === f.id),
    })).filter((f) => f.parts.length > 0);
    body = (
      <section className="ec-league-overview">
        <div className="ec-league-master">
          <CategoryBox
            label="足球"
            names={choiceNames}
            state={namesState(draft, choiceNames)}
            onToggle={(on) => (on ? mark(categories, true) : clear())}
          />
          <span>常用联赛 · {common.length} 类</span>
        </div>
        <div className="ec-category-grid">{common.map((c) => box(c))}</div>
        {further.length > 0 && (
          <section className="ec-league-more">
            <h3>更多足球分类</h3>
            <p className="ec-league-hint">展开后可单独选择联赛</p>
            <div className="ec-category-grid">
              {further.map((f) =>
                box(mergeCategories("group:" + f.id, f.label, f.id, f.parts), {
                  action: (
                    <button
                      type="button"
                      className="text-button"
                      aria-label={"展开" + f.label}
                      onClick={() => {
                        setDetail(true);
                        setGroup(f.id);
                      }}
                    >
                      展开
                    </button>
                  ),
                }),
              )}
            </div>
          </section>
        )}
        <section className="ec-league-fixed">
          <h3>其它</h3>
          <ul>
            {FIXED_OTHERS.map((text) => (
              <li key={text}>{text}</li>
            ))}
          </ul>
        </section>
        {shown.length === 0 && (
          <p className="ec-league-empty">当前没有已选分类，取消“只看已选”后可重新选择。</p>
        )}
      </section>
    );
  }

  return createPortal(
    <div className="ec-league-backdrop">
      <div
        ref={dialog}
        className="ec-league-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="ec-league-title"
        onKeyDown={keepFocusInside}
      >
        <header className="ec-league-head">
          <div>
            <h2 id="ec-league-title">选择赛事分类</h2>
            <p>常用联赛统一简称，一次勾选覆盖两平台。</p>
          </div>
          <button
            type="button"
            className="text-button"
            aria-label="关闭赛事分类，不保存修改"
            onClick={onCancel}
          >
            关闭 ×
          </button>
        </header>
        <div className="ec-league-tools">
          <button type="button" className="secondary-button" onClick={() => mark(categories, true)}>
            全选
          </button>
          <button type="button" className="secondary-button" onClick={clear}>
            清空
          </button>
          <label>
            <input
              type="checkbox"
              checked={draft.includeNew}
              onChange={(e) =>
                setDraft({
                  ...settleLeagues(draft, choiceNames),
                  includeNew: e.currentTarget.checked,
                })
              }
            />
            显示新开联赛
          </label>
          <label>
            <input
              type="checkbox"
              checked={onlySelected}
              onChange={(e) => setOnlySelected(e.currentTarget.checked)}
            />
            只看已选
          </label>
          <button
            type="button"
            className="secondary-button"
            onClick={() => {
              if (detailMode) setSearch("");
              setDetail(!detailMode);
            }}
          >
            {detailMode ? "返回分类" : "详细列表"}
          </button>
        </div>
        <div className="ec-league-search">
          <input
            type="search"
            autoFocus
            aria-label="搜索赛事分类"
            placeholder="搜索简称或联赛名称，如：英超、德甲"
            value={search}
            onChange={(e) => setSearch(e.currentTarget.value)}
          />
          {detailMode && !query && (
            <select
              aria-label="详细联赛分组"
              value={group}
              onChange={(e) => setGroup(e.currentTarget.value as Group)}
            >
              <option value="all">全部分组</option>
              <option value="common">常用联赛</option>
              {FURTHER_CATEGORIES.map((f) => (
                <option key={f.id} value={f.id}>
                  {f.label}
                </option>
              ))}
            </select>
          )}
          {query && (
            <button
              type="button"
              className="secondary-button"
              disabled={matching.length === 0}
              onClick={() => mark(matching, true)}
            >
              选中搜索结果
            </button>
          )}
        </div>
        <div className="ec-league-body">{body}</div>
        <footer className="ec-league-foot">
          <span className="ec-league-summary">
            将显示 {acceptedEvents} / {events.length} 场赛事
          </span>
          <span className="ec-league-hint">
            {acceptsSome
              ? "已有监控继续更新；日期、平台条件仍生效"
              : "未选分类，确认后赛事列表将为空"}
          </span>
          <button type="button" className="secondary-button" onClick={onCancel}>
            取消
          </button>
          <button type="button" className="primary-button" onClick={onConfirm}>
            确认筛选
          </button>
        </footer>
      </div>
    </div>,
    document.body,
  );
}

const FOCUSABLE =
  'button:not([disabled]), input:not([disabled]), select:not([disabled]), [tabindex]:not([tabindex="-1"])';

/** Tab and Shift+Tab go round the dialog's own controls. */
function keepFocusInside(e: KeyboardEvent<HTMLDivElement>) {
  if (e.key !== "Tab") return;
  const controls = [...e.currentTarget.querySelectorAll<HTMLElement>(FOCUSABLE)];
  const first = controls[0];
  const last = controls[controls.length - 1];
  if (!first || !last) return;
  if (e.shiftKey && document.activeElement === first) {
    e.preventDefault();
    last.focus();
  } else if (!e.shiftKey && document.activeElement === last) {
    e.preventDefault();
    first.focus();
  }
}

/**
 * Gives the trigger the focus once the dialog has closed. This runs among the effects after the
 * dialog's removal, behind the dialog's own clean-up that lifts `inert` from the page: focusing
 * the trigger any earlier, while it is still inert, would leave the focus on the body.
 */
function useFocusBackOnClose(isOpen: boolean, trigger: RefObject<HTMLElement>) {
  const wasOpen = useRef(false);
  useEffect(() => {
    if (wasOpen.current && !isOpen) trigger.current?.focus();
    wasOpen.current = isOpen;
  }, [isOpen, trigger]);
}

/**
 * While the dialog is open, everything else on the page is inert (no focus, no clicks, hidden
 * from assistive technology) and Escape closes it wherever the focus is.
 */
function useModal(dialog: RefObject<HTMLElement>, onCancel: () => void) {
  const cancel = useRef(onCancel);
  cancel.current = onCancel;
  useEffect(() => {
    const backdrop = dialog.current?.parentElement;
    const others = [...document.body.children].filter(
      (el) => el !== backdrop && !el.hasAttribute("inert"),
    );
    for (const el of others) el.setAttribute("inert", "");
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.stopPropagation();
      cancel.current();
    };
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("keydown", onKey);
      for (const el of others) el.removeAttribute("inert");
    };
  }, [dialog]);
}
