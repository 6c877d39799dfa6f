// Removes the platforms the user has hidden from the event items and the board matches, so that
// hidden platforms take part in no list, opportunity or alert. Make one filter per hidden list:
// it answers the same object for anything that loses nothing, and caches every filtered copy per
// input object, so unchanged items, matches and lists keep their identity between renders.

import type { PlatformId } from "../display/labels";
import { BoardMatch, keepLines } from "../market/boardMatch";
import type { EventItem } from "../market/groups";
import { platformLabel } from "../market/platforms";

export interface HiddenPlatformFilter {
  /** The items without hidden members; items left without members are dropped. */
  items(items: readonly EventItem[]): readonly EventItem[];
  /** The matches without the lines and multi-platform members of hidden platforms. */
  matches(matches: ReadonlyMap<string, BoardMatch>): ReadonlyMap<string, BoardMatch>;
}

export function hiddenPlatformFilter(hidden: readonly PlatformId[]): HiddenPlatformFilter {
  if (hidden.length === 0) return { items: (items) => items, matches: (matches) => matches };
  const ids = new Set<string>(hidden);
  const labels = new Set(hidden.map(platformLabel));
  const itemCache = new WeakMap<EventItem, EventItem | null>();
  const matchCache = new WeakMap<BoardMatch, BoardMatch>();
  const listCache = new WeakMap<readonly EventItem[], readonly EventItem[]>();
  const mapCache = new WeakMap<ReadonlyMap<string, BoardMatch>, ReadonlyMap<string, BoardMatch>>();

  const item = (original: EventItem): EventItem | null => {
    let filtered = itemCache.get(original);
    if (filtered === undefined) {
      filtered = filterItem(original, ids, labels);
      itemCache.set(original, filtered);
    }
    return filtered;
  };
  const match = (original: BoardMatch): BoardMatch => {
    let filtered = matchCache.get(original);
    if (filtered === undefined) {
      filtered = filterMatch(original, ids);
      matchCache.set(original, filtered);
    }
    return filtered;
  };

  return {
    items(items) {
      let filtered = listCache.get(items);
      if (filtered === undefined) {
        filtered = items.map(item).filter((kept): kept is EventItem => kept !== null);
        listCache.set(items, filtered);
      }
      return filtered;
    },
    matches(matches) {
      let filtered = mapCache.get(matches);
      if (filtered === undefined) {
        filtered = new Map([...matches].map(([id, original]) => [id, match(original)]));
        mapCache.set(matches, filtered);
      }
      return filtered;
    },
  };
}

function filterItem(
  item: EventItem,
  ids: ReadonlySet<string>,
  labels: ReadonlySet<string>,
): EventItem | null {
  const members = item.members.filter((member) => !ids.has(member.source));
  if (members.length === item.members.length) return item;
  const first = members[0];
  if (first === undefined) return null;
  const { league, home, away } = first;
  return {
    ...item,
    members,
    paired: item.paired && members.length >= 2,
    sources: members.map((member) => platformLabel(member.source)),
    league,
    home,
    away,
    event: {
      ...item.event,
      league,
      home,
      away,
      sourceIdentities: item.event.sourceIdentities.filter(
        (identity) => !labels.has(identity.source),
      ),
    },
  };
}

function filterMatch(match: BoardMatch, ids: ReadonlySet<string>): BoardMatch {
  const kept = keepLines(match, (source) => !ids.has(source));
  const members = match.members?.filter((member) => !ids.has(member.source));
  const lostMembers = members !== undefined && members.length !== match.members?.length;
  if (kept === null && !lostMembers) return match;
  return new BoardMatch(
    { ...match, members },
    kept?.table ?? match.table,
    kept ? kept.confirmed : match.confirmed,
  );
}
