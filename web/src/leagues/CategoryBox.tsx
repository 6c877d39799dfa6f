// One league category as a check box: ticked when the draft accepts all its names, half-ticked
// when it accepts some. Ticking marks all its selection names selected, unticking unselected.

import { useEffect, useRef, type ReactNode } from "react";
import type { CategoryState } from "./categories";

interface CategoryBoxProps {
  label: string;
  names: readonly string[];
  state: CategoryState;
  count?: number;
  /** Shown after the label, e.g. the names the category stands for. */
  detail?: string;
  onToggle: (on: boolean) => void;
  children?: ReactNode;
}

const MAX_TOOLTIP_NAMES = 6;

export function CategoryBox({
  label,
  names,
  state,
  count,
  detail,
  onToggle,
  children,
}: CategoryBoxProps) {
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (input.current) input.current.indeterminate = state === "some";
  }, [state]);
  const tooltip =
    names.length <= MAX_TOOLTIP_NAMES ? names.join("\n") : `${label}，可在详细列表中单独选择`;
  return (
    <div className={`ec-category ec-category-${state}`}>
      <label className="ec-category-label" title={tooltip}>
        <input
          ref={input}
          type="checkbox"
          checked={state === "all"}
          onChange={(e) => onToggle(e.currentTarget.checked)}
        />
        <span className="ec-category-name">{label}</span>
        {state === "some" && <span className="ec-category-hidden">部分已选</span>}
      </label>
      {detail && <span className="ec-category-names">{detail}</span>}
      {count !== undefined && (
        <span className="ec-category-count" aria-label={`${count} 场赛事`}>
          {count}
        </span>
      )}
      {children}
    </div>
  );
}
