// What the event list shows in place of its table when no row is left: still loading, nothing
// monitored, every match hidden by the league filter, or nothing matching the other filters.

interface EmptyListProps {
  directoryLoaded: boolean;
  monitoredOnly: boolean;
  nothingMonitored: boolean;
  hiddenByLeague: number;
  onAdd: () => void;
  onShowAllLeagues: () => void;
}

export function EmptyList(p: EmptyListProps) {
  if (!p.directoryLoaded) {
    return (
      <div className="radar-empty">
        <h2>正在读取赛事目录…</h2>
        <p>符合条件的赛事到达后会陆续显示，其余数据在后台加载。</p>
      </div>
    );
  }
  if (p.monitoredOnly && p.nothingMonitored) {
    return (
      <div className="radar-empty">
        <h2>还没有选择监控的赛事</h2>
        <p>到赛事行情点击联赛名称加入监控，即可在这里持续查看。</p>
        <button type="button" className="primary-button" onClick={p.onAdd}>
          添加监控赛事
        </button>
      </div>
    );
  }
  if (p.hiddenByLeague > 0) {
    return (
      <div className="radar-empty">
        <h2>已选联赛里没有符合条件的赛事</h2>
        <p>{`“赛事分类”当前只选了部分联赛；另有 ${p.hiddenByLeague} 场其他联赛的比赛符合其余条件，被联赛筛选隐藏。`}</p>
        <button type="button" className="primary-button" onClick={p.onShowAllLeagues}>
          显示全部联赛
        </button>
      </div>
    );
  }
  return (
    <div className="radar-empty">
      <h2>没有符合筛选条件的赛事</h2>
      <p>{p.monitoredOnly ? "清空筛选即可查看全部已选赛事。" : "可以清空筛选查看全部赛事。"}</p>
    </div>
  );
}
