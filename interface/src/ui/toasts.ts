// Toast notifications: the one way every component tells the user about a result.
// The application root owns the list (useToasts); components receive `showToast`.
import { useCallback, useEffect, useRef, useState } from 'react';

export type ToastSeverity = 'info' | 'success' | 'warning' | 'error';

export interface Toast {
  id: string;
  message: string;
  severity: ToastSeverity;
}

export type ShowToast = (message: string, severity?: ToastSeverity, durationMs?: number) => void;

export const TOAST_VISIBLE_LIMIT = 3;
const ERROR_DURATION_MS = 5000;
const DEFAULT_DURATION_MS = 2500;

export function toastDuration(severity: ToastSeverity, durationMs?: number): number {
  if (durationMs !== undefined) return durationMs;
  return severity === 'error' ? ERROR_DURATION_MS : DEFAULT_DURATION_MS;
}

function newToastId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
}

/** Text of a rejected command for a toast: its own text when it is one, else the fallback. */
export function rejectionText(error: unknown, fallback: string): string {
  if (typeof error === 'string' && error !== '') return error;
  return fallback;
}

export interface ToastState {
  toasts: Toast[];
  showToast: ShowToast;
  dismissToast: (id: string) => void;
}

/** The root's toast list with one removal timer per toast; all timers end with the root. */
export function useToasts(): ToastState {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());

  const dismissToast = useCallback((id: string) => {
    const timer = timers.current.get(id);
    if (timer !== undefined) {
      clearTimeout(timer);
      timers.current.delete(id);
    }
    setToasts((list) => list.filter((toast) => toast.id !== id));
  }, []);

  const showToast = useCallback<ShowToast>((message, severity = 'info', durationMs) => {
    const id = newToastId();
    setToasts((list) => [...list, { id, message, severity }]);
    const timer = setTimeout(() => {
      timers.current.delete(id);
      setToasts((list) => list.filter((toast) => toast.id !== id));
    }, toastDuration(severity, durationMs));
    timers.current.set(id, timer);
  }, []);

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending.values()) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  return { toasts, showToast, dismissToast };
}
