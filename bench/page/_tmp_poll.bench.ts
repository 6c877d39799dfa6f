import { applyBoardPayload, emptyBoard } from "../../web/src/market/board";
import { createOpportunityEvaluator } from "../../web/src/market/opportunityEvaluator";
import type { PlatformId } from "../../web/src/market/platforms";
const NOW = 1_700_000_000_000, HOUR = 3_600_000;
const SETTINGS = { minTotal: 1.93, minLow: 0.88, withinMinutes: 0, scope: "all" as const };
const FOUR: PlatformId[] = ["crown", "ps3838", "saba", "liji"];
let seed = 42;
function random(){ seed=(seed+0x6d2b79f5)|0; let t=Math.imul(seed^(seed>>>15),1|seed); t=(t+Math.imul(t^(t>>>7),61|t))^t; return ((t^(t>>>14))>>>0)/4294967296; }
const hex=(n:number)=>n.toString(16).padStart(64,"0");
const looseId=(n:number)=>`${n.toString(16).padStart(8,"0")}-0000-0000-0000-000000000000`;
function quote(c:number){ const n=c+(random()+random()+random()-1.5)*0.03; return n.toFixed(random()<0.8?3:4); }
const eventKey=(n:number,p:number)=>hex(n*4+p);
const range=(f:number,c:number)=>Array.from({length:c},(_,i)=>f+i);
function m4(n:number, changedAt:number){ const members=FOUR.map((source,p)=>({source,event_key:eventKey(n,p)})); const centers=Array.from({length:10},()=>0.8+random()*0.3); const lines=[]; for(const {source,event_key} of members) for(let i=0;i<10;i++){ const c=centers[i] as number; lines.push({source,period:i%2===0?"FT":"1H",line:Math.floor(i/2)-2,home:quote(c),away:quote(1.9-c),ok:random()>0.05,main:i<2,changed_at_ms:changedAt,event_key,home_confirmed_at_ms:changedAt,away_confirmed_at_ms:changedAt}); } return {id:looseId(n),kickoff_at_ms:NOW+HOUR*(1+(n%48)),members,lines}; }
const r4=(ids:number[],full:boolean,rev:number)=>JSON.parse(JSON.stringify({protocol:1,type:"board-multi",origin:"collected",ready:true,board:"00000000-0000-4000-8000-000000000001",revision:rev,computed_at_ms:NOW,full,matches:ids.map(n=>m4(n,NOW-1000+rev)),removed:[]}));
const items = range(0,20000).map(n=>({id:looseId(n),paired:true,kickoffAt:NOW+HOUR*(1+(n%48)),league:`联赛${n%300}`,home:"主队",away:"客队",members:FOUR.map((source,p)=>({source,id:eventKey(n,p)}))}));
let board = applyBoardPayload(emptyBoard(true), r4(range(0,20000),true,1), "collected", NOW, true, FOUR).state;
const polls = range(0,60).map(i=>r4(range((i*1637)%19800,200),false,2+i));
const ev = createOpportunityEvaluator(); ev.evaluate(items, board.matches, NOW, SETTINGS, new Set());
const a: number[] = [], e: number[] = [];
for (const p of polls) { let s=performance.now(); board = applyBoardPayload(board, p, "collected", NOW, true, FOUR).state; a.push(performance.now()-s); s=performance.now(); ev.evaluate(items, board.matches, NOW, SETTINGS, new Set()); e.push(performance.now()-s); }
const med=(x:number[])=>[...x].sort((p,q)=>p-q)[Math.floor(x.length/2)]!.toFixed(1);
console.log(`apply ${med(a)} evaluate ${med(e)}`);
